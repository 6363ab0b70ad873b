// Fifty writers at once, racing for the same names: the server commits the
// writes that wait together, yet each answer is that write's own. Of the
// inserts of one name exactly one is taken and only its record is stored;
// of the removes of one name exactly one is taken; and every acknowledged
// write is there when the server is started again.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/processes.h"
#include "tests/e2e/raw_client.h"

namespace {

constexpr int kWriters = 50;
constexpr int kNames = 150;
constexpr int kInsertsPerWriter = 30;  // 1,500 inserts of 150 names: ten for each name

std::string NameOf(int n) { return "n" + std::to_string(n); }

struct Race {
  std::mutex lock;
  std::map<int, std::vector<int>> insertedBy;  // name -> writers whose insert was taken
  std::map<int, int> removesTaken;
  std::atomic<int> badAnswers{0};
};

void RunRace(const std::vector<std::string>& args) {
  TempFolder folder;
  const std::string db = folder.File("db.sqlite");
  Race race;
  {
    ServerProcess server;
    ASSERT_TRUE(server.Start(db, args));
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        for (int i = 0; i < kInsertsPerWriter; ++i) {
          const int name = (w * 7 + i * 5) % kNames;
          const int status =
              Request("insert name=" + NameOf(name) + " group=" + std::to_string(w) + " info=by-" + std::to_string(w));
          if (status != 0 && status != 1) ++race.badAnswers;
          if (status != 0) continue;
          std::lock_guard<std::mutex> hold(race.lock);
          race.insertedBy[name].push_back(w);
        }
      });
    }
    for (auto& writer : writers) writer.join();
    writers.clear();
    // Then two writers remove each even name at the same moment.
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        for (int name = (w % 25) * 2; name < kNames; name += 50) {
          const int status = Request("remove name=" + NameOf(name));
          if (status != 0 && status != 1) ++race.badAnswers;
          if (status != 0) continue;
          std::lock_guard<std::mutex> hold(race.lock);
          ++race.removesTaken[name];
        }
      });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(Request("closeserver"), 0);
  }
  EXPECT_EQ(race.badAnswers.load(), 0);

  ServerProcess again;
  ASSERT_TRUE(again.Start(db, args));
  std::string payload;
  ASSERT_EQ(Request("select", 0, "", &payload), 0);
  std::vector<WireRecord> records;
  ASSERT_TRUE(ParseRecordStream(payload, records));
  std::map<std::string, WireRecord> stored;
  for (const WireRecord& rec : records) stored[rec.name] = rec;

  for (int name = 0; name < kNames; ++name) {
    const std::vector<int>& takers = race.insertedBy[name];
    ASSERT_EQ(takers.size(), 1u) << NameOf(name) << ": inserts taken";
    const bool removed = name % 2 == 0;
    EXPECT_EQ(race.removesTaken[name], removed ? 1 : 0) << NameOf(name) << ": removes taken";
    const auto found = stored.find(NameOf(name));
    if (removed) {
      EXPECT_EQ(found, stored.end()) << NameOf(name) << " was removed";
      continue;
    }
    ASSERT_NE(found, stored.end()) << NameOf(name) << " was acknowledged";
    // The record of the one insert taken, never one of those refused.
    EXPECT_EQ(found->second.info, "by-" + std::to_string(takers.front())) << NameOf(name);
    EXPECT_EQ(found->second.group, takers.front()) << NameOf(name);
  }
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(kNames / 2));
}

TEST(GroupCommit, FiftyRacingWritersEachGetTheirOwnAnswer) { RunRace({}); }

TEST(GroupCommit, FiftyRacingWritersEachGetTheirOwnAnswerWithFullSync) { RunRace({"--sync", "full"}); }

}  // namespace
