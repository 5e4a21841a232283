// The profile folder on disk: the SMS tree and the phonebook tree as the application saves them
// at exit and loads them at start, at 1 k, 10 k and 100 k messages beside 10 k contacts. The files
// are real files in a temporary folder; each load reads one from the start, each save writes
// one and closes it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "MFolder.h"
#include "PhoneBookItem.h"
#include "SMSMessage.h"
#include "ems_api.h"

namespace {

namespace fs = std::filesystem;

constexpr int kContacts = 10000;

std::string Ucs2Be(const std::wstring& text) {
    std::string be;
    for (wchar_t c : text) {
        be += static_cast<char>(c >> 8);
        be += static_cast<char>(c & 0xFF);
    }
    return be;
}

// Message i of the tree: mostly one-part 7-bit texts, every fourth one of three parts, every
// seventh in UCS-2, every tenth with a bold run, each with an EMS record as the editor makes.
std::unique_ptr<SMSMessage> MakeMessage(int i) {
    auto m = std::make_unique<SMSMessage>();
    m->m_DestAddr.SetNumber("+49151" + std::to_string(1000000 + i % 5000), 0);
    m->m_DataCodingScheme = i % 7 == 0 ? EMS_DCS_UCS2 : EMS_DCS_DEFAULT;
    m->msgstatus = i % 3 == 0 ? SMSMessage::kStatusRead : SMSMessage::kStatusUnread;
    m->memtype_str = "PC";
    m->m_index = i;
    struct tm t = {};
    t.tm_year = 125;
    t.tm_mon = i % 12;
    t.tm_mday = 1 + i % 28;
    t.tm_hour = i % 24;
    t.tm_min = i % 60;
    m->SetTimeStamp(t);
    std::wstring text = L"Message " + std::to_wstring(i) + L" about the meeting at " +
                        std::to_wstring(i % 24) + L" o'clock. ";
    const size_t want = i % 4 == 0 ? 400 : 120;
    if (m->m_DataCodingScheme == EMS_DCS_UCS2) text += L"\x4F60\x597D ";
    while (text.size() < want) text += L"see you there, ";
    if (m->m_DataCodingScheme == EMS_DCS_UCS2) text.resize(i % 4 == 0 ? 180 : 60);
    text.resize(std::min(text.size(), want));
    m->message_wtext = text;
    auto* data = new EMSMessageData{};
    if (EMSInitMessageData(data, static_cast<uint8_t>(m->m_DataCodingScheme)) != EMS_OK) {
        delete data;
        return m;
    }
    const std::string be = Ucs2Be(text);
    if (i % 10 == 0) {
        EMSTextFormat bold;
        EMSInitTextFormat(&bold);
        bold.bold = 1;
        AddString(data, be.data(), 8, &bold);
        AddString(data, be.data() + 16, static_cast<uint16_t>(text.size() - 8), nullptr);
    } else {
        AddString(data, be.data(), static_cast<uint16_t>(text.size()), nullptr);
    }
    m->SetEmsData(data);
    return m;
}

std::unique_ptr<PhoneBookItem> MakeContact(int i) {
    auto p = std::make_unique<PhoneBookItem>();
    p->SetNameAndNumber(CString(("Contact " + std::to_string(i)).c_str()),
                        CString(("+4930" + std::to_string(2000000 + i)).c_str()), 1);
    p->m_adv_pb_item.m_email = CString(("person" + std::to_string(i) + "@example.org").c_str());
    p->m_adv_pb_item.m_company_name = "Company";
    p->m_adv_pb_item.m_home_num = CString(("+4940" + std::to_string(3000000 + i)).c_str());
    return p;
}

void WriteHeader(std::ostream& out) {
    out.write("QLX PROFILE\0", 12);
    WriteInt32LE(out, 2);
    WriteInt32LE(out, 0);
}

bool ReadHeader(std::istream& in) {
    char magic[12];
    int32_t version = 0, reserved = 0;
    return ReadBytes(in, magic, 12) && ReadInt32LE(in, version) && ReadInt32LE(in, reserved);
}

const char* kSmsFolders[] = {"Inbox", "Outbox", "Draft", "Sent"};

// Writes a profile file with n messages without holding them all: each message is made, written
// and freed, so that its pool slot serves the next one.
void WriteProfile(const fs::path& path, int n) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    WriteHeader(out);
    auto folderHead = [&](const CString& name, int items) {
        out.write("MFOL", 4);
        WriteInt32LE(out, 1);
        WriteInt32LE(out, 0);
        WriteCString(out, name);
        WriteFolderState(out, MFolderState{});
        WriteInt32LE(out, items);
    };
    folderHead("SMS", 0);
    WriteInt32LE(out, 4);
    for (int f = 0; f < 4; ++f) {
        const int items = n / 4 + (f < n % 4 ? 1 : 0);
        folderHead(kSmsFolders[f], items);
        for (int k = 0; k < items; ++k) out << *MakeMessage(k * 4 + f);
        WriteInt32LE(out, 0);
    }
    folderHead("Phonebook", kContacts);
    for (int k = 0; k < kContacts; ++k) out << *MakeContact(k);
    WriteInt32LE(out, 0);
}

struct Trees {
    MFolder<SMSMessage> sms;
    MFolder<PhoneBookItem> phonebook;
    ~Trees() {
        sms.DeleteAllItems();
        phonebook.DeleteAllItems();
    }
};

bool LoadProfile(const fs::path& path, Trees& trees) {
    std::ifstream in(path, std::ios::binary);
    return ReadHeader(in) && ReadFolder(in, trees.sms) && ReadFolder(in, trees.phonebook);
}

bool SaveProfile(const fs::path& path, Trees& trees) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    WriteHeader(out);
    WriteFolder(out, trees.sms);
    WriteFolder(out, trees.phonebook);
    out.close();
    return static_cast<bool>(out);
}

struct Files {
    fs::path dir;
    std::map<int, fs::path> made;
    Files() {
        char name[] = "/tmp/qdial-profile-bench-XXXXXX";
        if (mkdtemp(name)) dir = name;
    }
    ~Files() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    const fs::path& For(int n) {
        auto it = made.find(n);
        if (it != made.end()) return it->second;
        fs::path p = dir / ("profile-" + std::to_string(n));
        WriteProfile(p, n);
        return made[n] = p;
    }
};

Files& TheFiles() {
    static Files files;
    return files;
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// What initialising the EMS pool and taking one slot add to the resident memory. Registered
// first, so that it runs before anything else of the process has touched the pool.
void BM_EmsPoolResident(benchmark::State& state) {
    long initKb = 0, slotKb = 0;
    for (auto _ : state) {
        EMSDeinitPool();
        const long before = ResidentKb();
        EMSInitPool();
        const long afterInit = ResidentKb();
        EMSMessageData data{};
        EMSInitMessageData(&data, EMS_DCS_DEFAULT);
        const long afterSlot = ResidentKb();
        ReleaseEMSData(&data);
        initKb = afterInit - before;
        slotKb = afterSlot - afterInit;
    }
    state.counters["init_kB"] = static_cast<double>(initKb);
    state.counters["first_slot_kB"] = static_cast<double>(slotKb);
}
BENCHMARK(BM_EmsPoolResident)->Iterations(1);

void BM_ProfileLoad(benchmark::State& state) {
    EMSInitPool();
    const fs::path& path = TheFiles().For(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto trees = std::make_unique<Trees>();
        if (!LoadProfile(path, *trees)) {
            state.SkipWithError("the profile did not load");
            break;
        }
        state.PauseTiming();
        trees.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(path)));
}

void BM_ProfileSave(benchmark::State& state) {
    EMSInitPool();
    const fs::path& path = TheFiles().For(static_cast<int>(state.range(0)));
    Trees trees;
    if (!LoadProfile(path, trees)) {
        state.SkipWithError("the profile did not load");
        return;
    }
    const fs::path saved = TheFiles().dir / "saved";
    for (auto _ : state) {
        if (!SaveProfile(saved, trees)) {
            state.SkipWithError("the profile was not saved");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(saved)));
}

BENCHMARK(BM_ProfileLoad)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ProfileSave)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
