// The item records of messages and contacts as the profile file holds them. The first octet
// picks the record kind. A record either reads or fails the stream; what reads writes back and
// reads again to the same content (a contact to the same octets).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "PhoneBookItem.h"
#include "SMSMessage.h"
#include "ems_api.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

std::wstring EmsText(const SMSMessage& m) {
    std::wstring out;
    const auto* t = reinterpret_cast<const uint8_t*>(m.m_pEmsData->textBuffer);
    for (int i = 0; i + 1 < m.m_pEmsData->textLength; i += 2)
        out += static_cast<wchar_t>(t[i] << 8 | t[i + 1]);
    return out;
}

void Message(const std::string& bytes) {
    std::istringstream in(bytes, std::ios::binary);
    SMSMessage m;
    in >> m;
    if (!in) return;
    Check(m.m_TPUD_list.empty());
    if (!m.m_pEmsData) return;  // a scheme the EMS library has no record for
    std::ostringstream out(std::ios::binary);
    out << m;
    Check(out.good());
    std::istringstream again(out.str(), std::ios::binary);
    SMSMessage back;
    again >> back;
    Check(static_cast<bool>(again));
    Check(back.message_text == m.message_text && back.message_wtext == m.message_wtext &&
          back.userdataheader == m.userdataheader);
    Check(back.m_pEmsData && EmsText(back) == EmsText(m));
}

void Contact(const std::string& bytes) {
    std::istringstream in(bytes, std::ios::binary);
    PhoneBookItem p;
    in >> p;
    if (!in) return;
    std::ostringstream out(std::ios::binary);
    out << p;
    std::istringstream again(out.str(), std::ios::binary);
    PhoneBookItem back;
    again >> back;
    Check(static_cast<bool>(again));
    std::ostringstream twice(std::ios::binary);
    twice << back;
    Check(twice.str() == out.str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool pool = [] {
        const int rc = EMSInitPool();
        return rc == EMS_OK || rc == EMS_ALREADY_INIT;
    }();
    if (!pool || size < 1) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1)
        Contact(bytes);
    else
        Message(bytes);
    return 0;
}
