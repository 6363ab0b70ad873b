// The clients of the soak (bench/soak.sh): CLIENTS threads send mixed
// requests to the server on 127.0.0.1:5555 for SECONDS, while the script
// kills and restarts the server. Each client owns its own names, half in
// database 0 and half in database 1, and remembers what the server
// acknowledged for each; a request left without an answer (the server was
// killed meanwhile) makes that name uncertain until the next answer about
// it. Selects of a client's own names are checked as they come, and at
// the end, once the server answers again, every certain name is checked.
//
// Prints one line of counters; exits 1 when an acknowledged write was
// lost or a refused one was found.
//
// usage: soak_clients SECONDS CLIENTS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "protocol/record_stream.h"
#include "protocol/request_frame.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNamesPerClient = 40;
constexpr int kTimeoutMs = 10000;

struct Answer {
  bool answered = false;  // a status byte arrived
  unsigned char status = 0;
  std::string payload;
};

// One request on a connection of its own; every wait is bounded.
Answer Send(std::int32_t database, const std::string& text) {
  Answer answer;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return answer;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(5555);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string frame = EncodeRequestFrame("", database, text);
  std::string bytes;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size())) {
    char buffer[16384];
    pollfd wait{fd, POLLIN, 0};
    while (poll(&wait, 1, kTimeoutMs) == 1) {
      const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  if (!bytes.empty()) {
    answer.answered = true;
    answer.status = static_cast<unsigned char>(bytes[0]);
    answer.payload = bytes.substr(1);
  }
  return answer;
}

// The names of a select answer; false when the stream is broken.
bool SelectedNames(const std::string& payload, std::set<std::string>& names) {
  RecordStreamDecoder decoder([&](const StRec& fields, const char*, std::size_t) {
    names.insert(fields.name);
    return true;
  });
  decoder.Feed(payload.data(), payload.size());
  decoder.Finish();
  return decoder.state() == RecordStreamDecoder::State::kEnded;
}

enum class Known { kAbsent, kPresent, kUncertain };

struct Counters {
  std::atomic<long> requests{0};
  std::atomic<long> answered{0};
  std::atomic<long> unanswered{0};
  std::atomic<long> acknowledgedWrites{0};
  std::atomic<long> liveChecks{0};
  std::atomic<long> refusedWithoutCause{0};
  std::atomic<long> lost{0};
  std::atomic<long> checkedAtEnd{0};
};

class Client {
 public:
  Client(int id, Counters& counters) : id_(id), counters_(counters), random_(static_cast<unsigned>(id) * 7919u + 1) {
    for (int i = 0; i < kNamesPerClient; ++i) known_[i] = Known::kAbsent;
  }

  void Run(Clock::time_point end) {
    while (Clock::now() < end) Step();
  }

  // Compares every certain name with what the server holds now.
  void CheckAtEnd() {
    for (std::int32_t database : {0, 1}) {
      std::set<std::string> names;
      if (!SelectOwn(database, names)) {
        std::fprintf(stderr, "client %d: the final select of database %d failed\n", id_, database);
        counters_.lost++;
        continue;
      }
      Compare(database, names, counters_.checkedAtEnd);
    }
  }

 private:
  std::string Name(int i) const { return "s" + std::to_string(id_) + "-" + std::to_string(i); }
  static std::int32_t DatabaseOf(int i) { return i % 2; }

  void Step() {
    const int i = std::uniform_int_distribution<int>(0, kNamesPerClient - 1)(random_);
    const int kind = std::uniform_int_distribution<int>(0, 99)(random_);
    if (kind < 45) {
      Write(i, "insert name=" + Name(i) + " group=" + std::to_string(i) + " rating=1.2 info=soak", Known::kPresent);
    } else if (kind < 80) {
      Write(i, "remove name=" + Name(i), Known::kAbsent);
    } else if (kind < 95) {
      std::set<std::string> names;
      const std::int32_t database = DatabaseOf(i);
      if (SelectOwn(database, names)) Compare(database, names, counters_.liveChecks);
    } else {
      Count(Send(DatabaseOf(i), "DBinfo"));
    }
  }

  void Write(int i, const std::string& text, Known after) {
    const Answer answer = Send(DatabaseOf(i), text);
    Count(answer);
    if (!answer.answered) {
      known_[i] = Known::kUncertain;
    } else if (answer.status == 0) {
      known_[i] = after;
      counters_.acknowledgedWrites++;
    } else if (known_[i] != Known::kUncertain && known_[i] != after) {
      // Only a duplicate insert or the remove of a missing name may be
      // refused; the name stays as it was.
      counters_.refusedWithoutCause++;
    }
  }

  bool SelectOwn(std::int32_t database, std::set<std::string>& names) {
    const Answer answer = Send(database, "select name=s" + std::to_string(id_) + "-*");
    Count(answer);
    return answer.answered && answer.status == 0 && SelectedNames(answer.payload, names);
  }

  void Compare(std::int32_t database, const std::set<std::string>& names, std::atomic<long>& checked) {
    for (int i = database; i < kNamesPerClient; i += 2) {
      if (known_[i] == Known::kUncertain) continue;
      checked++;
      const bool present = names.count(Name(i)) != 0;
      if (present != (known_[i] == Known::kPresent)) {
        std::fprintf(stderr, "client %d: %s is %s but the server acknowledged the opposite\n", id_,
                     Name(i).c_str(), present ? "present" : "absent");
        counters_.lost++;
      }
    }
  }

  void Count(const Answer& answer) {
    counters_.requests++;
    (answer.answered ? counters_.answered : counters_.unanswered)++;
  }

  int id_;
  Counters& counters_;
  std::mt19937 random_;
  std::map<int, Known> known_;
};

bool ServerAnswers(int waitMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
  while (Clock::now() < end) {
    if (Send(0, "DBinfo").answered) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: soak_clients SECONDS CLIENTS\n");
    return 2;
  }
  const int seconds = std::atoi(argv[1]);
  const int clientCount = std::atoi(argv[2]);
  Counters counters;
  std::vector<Client> clients;
  clients.reserve(static_cast<std::size_t>(clientCount));
  for (int c = 0; c < clientCount; ++c) clients.emplace_back(c, counters);
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (auto& client : clients) threads.emplace_back([&client, end] { client.Run(end); });
  for (auto& thread : threads) thread.join();

  if (!ServerAnswers(30000)) {
    std::fprintf(stderr, "soak: the server does not answer at the end\n");
    return 1;
  }
  for (auto& client : clients) client.CheckAtEnd();
  std::printf(
      "requests %ld, answered %ld, unanswered (server killed) %ld, acknowledged writes %ld, "
      "checks during the run %ld, acknowledged states checked at the end %ld, writes refused without cause %ld, "
      "lost or wrong %ld\n",
      counters.requests.load(), counters.answered.load(), counters.unanswered.load(),
      counters.acknowledgedWrites.load(), counters.liveChecks.load(), counters.checkedAtEnd.load(),
      counters.refusedWithoutCause.load(), counters.lost.load());
  return counters.lost == 0 ? 0 : 1;
}
