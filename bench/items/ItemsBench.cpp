// Folders of many messages: joining received parts after a download, and saving and loading
// the folder's record as the profile file does at exit and start.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <vector>

#include "SmsFolderMerge.h"
#include "ems_api.h"

namespace {

// Measures merging two-part messages in a folder, and writing and reading the merged folder
// through memory streams. Part makes one received part, Fill adds the parts to a folder in
// shuffled order, and Clear empties it again. The EMS pool is initialised at the start of each
// benchmark, so either can be run alone.
SMSMessage* Part(int sender, int ref, int seq, int index) {
    SMSMessage m;
    m.m_DestAddr.SetNumber("+4915550" + std::to_string(sender), 0);
    m.message_text = std::string(153, static_cast<char>('a' + seq));
    // One concatenation element: identifier 0, length 3, then the reference, the total of 2 and
    // the part's number from 1.
    m.userdataheader = std::string{0x00, 0x03, static_cast<char>(ref), 2, static_cast<char>(seq)};
    std::string hex;
    // The part goes through a PDU and back, so its fields are those the decoder sets for a
    // received message.
    m.EncodeDeliverPdu(hex);
    auto* part = new SMSMessage;
    part->DecodePdu(hex);
    part->msgstatus = SMSMessage::kStatusUnread;
    part->m_index_list = {index};
    return part;
}

void Fill(MFolder<SMSMessage>& folder, int messages) {
    std::vector<SMSMessage*> parts;
    for (int i = 0; i < messages; ++i)
        for (int seq = 1; seq <= 2; ++seq)
            parts.push_back(Part(i % 40, i & 0xFF, seq, 2 * i + seq));
    // The fixed seed gives the same order in each run, which keeps the figures comparable.
    std::shuffle(parts.begin(), parts.end(), std::mt19937(7));
    for (SMSMessage* p : parts) folder.AddItem(p);
}

void Clear(MFolder<SMSMessage>& folder) {
    folder.DeleteAllItems();
}

void BM_MergeAfterDownload(benchmark::State& state) {
    EMSInitPool();
    for (auto _ : state) {
        state.PauseTiming();
        MFolder<SMSMessage> folder;
        // Merging changes the folder, so each pass needs a fresh one, filled while the clock is
        // stopped.
        Fill(folder, static_cast<int>(state.range(0)));
        state.ResumeTiming();
        folder.MergeConcatenated();
        state.PauseTiming();
        Clear(folder);
        state.ResumeTiming();
    }
    // Counts parts, two to a message; the save and load figure counts messages.
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_MergeAfterDownload)->Arg(50)->Arg(500);

void BM_SaveAndLoadFolder(benchmark::State& state) {
    EMSInitPool();
    MFolder<SMSMessage> folder;
    Fill(folder, static_cast<int>(state.range(0)));
    folder.MergeConcatenated();
    for (auto _ : state) {
        std::ostringstream out(std::ios::binary);
        WriteFolder(out, folder);
        std::istringstream in(out.str(), std::ios::binary);
        MFolder<SMSMessage> loaded;
        benchmark::DoNotOptimize(ReadFolder(in, loaded));
        Clear(loaded);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    Clear(folder);
}
BENCHMARK(BM_SaveAndLoadFolder)->Arg(50)->Arg(500);

}  // namespace

BENCHMARK_MAIN();
