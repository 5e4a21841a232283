#include "SmsFolderMerge.h"

#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// {k0, k1, total, sequence} as one little-endian signed 32-bit number, as the parts are
// ordered; the sender decides among equal numbers.
using MergeKey = std::pair<int32_t, std::string>;

int32_t KeyNumber(const uint8_t k[4]) {
    return static_cast<int32_t>(uint32_t(k[0]) | uint32_t(k[1]) << 8 | uint32_t(k[2]) << 16 |
                                uint32_t(k[3]) << 24);
}

// A part still holds the user data it was received with; once unpacked it is a whole message.
bool IsPendingPart(const SMSMessage* m, uint8_t key[4]) {
    return !m->m_TPUD_list.empty() && m->GetConcatInfo(key);
}

}  // namespace

template <>
bool MFolder<SMSMessage>::MergeConcatenated() {
    MFolderLock lock(hRWMutex);
    // A message merged while parts were missing goes back to its parts when one of its missing
    // parts has come since, so that it joins them; the user's read mark stays with them.
    std::set<MergeKey> waiting;  // {reference and total, sender} of the parts not merged yet
    for (SMSMessage* m : item_list) {
        uint8_t key[4];
        if (IsPendingPart(m, key))
            waiting.emplace(KeyNumber(key) & 0xFFFFFF, m->m_DestAddr.num_str);
    }
    for (auto it = item_list.begin(); it != item_list.end() && !waiting.empty();) {
        SMSMessage* m = *it;
        uint8_t key[4];
        if (m->m_heldParts.empty() || !m->m_heldParts.front()->GetConcatInfo(key) ||
            !waiting.count(MergeKey(KeyNumber(key) & 0xFFFFFF, m->m_DestAddr.num_str))) {
            ++it;
            continue;
        }
        it = item_list.erase(it);
        for (const auto& held : m->m_heldParts) {
            auto* part = new SMSMessage(*held);
            if (m->msgstatus == SMSMessage::kStatusRead) part->msgstatus = m->msgstatus;
            it = std::next(item_list.insert(it, part));
        }
        delete m;
    }

    std::map<MergeKey, SMSMessage*> parts;
    for (auto it = item_list.begin(); it != item_list.end();) {
        uint8_t key[4];
        if (IsPendingPart(*it, key) &&
            parts.emplace(MergeKey(KeyNumber(key), (*it)->m_DestAddr.num_str), *it).second) {
            it = item_list.erase(it);
            continue;
        }
        ++it;
    }

    while (!parts.empty()) {
        const MergeKey first = parts.begin()->first;
        const uint32_t k = static_cast<uint32_t>(first.first);
        const uint32_t total = (k >> 16) & 0xFF;
        std::vector<SMSMessage*> found;
        for (uint32_t seq = 1; seq <= total; ++seq) {
            const int32_t number = static_cast<int32_t>((k & 0xFFFFu) | total << 16 | seq << 24);
            auto f = parts.find(MergeKey(number, first.second));
            if (f == parts.end()) continue;
            found.push_back(f->second);
            parts.erase(f);
        }
        std::vector<std::shared_ptr<const SMSMessage>> held;
        if (!found.empty() && found.size() < total)
            for (SMSMessage* part : found) held.push_back(std::make_shared<const SMSMessage>(*part));
        SMSMessage* merged = nullptr;
        for (SMSMessage* part : found) {
            if (!merged) {
                merged = part;
            } else if (merged->AppendPart(part)) {
                delete part;
            } else {
                // Nothing of a part that cannot be joined is thrown away.
                AddItem(part);
            }
        }
        // A part whose sequence lies beyond its total never gets a key, so every entry is met
        // by the loop above; this guards the loop against a key it did not meet.
        if (!merged) {
            merged = parts.begin()->second;
            parts.erase(parts.begin());
        }
        merged->m_heldParts = std::move(held);
        AddItem(merged);
    }

    for (SMSMessage* m : item_list)
        if (!m->m_pEmsData || !m->m_TPUD_list.empty()) m->UnpackEms();
    return true;
}
