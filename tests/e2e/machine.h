// One dbserver as if on a machine of its own: in a network namespace of
// its own, so it has its own 127.0.0.1:5555. Tests reach it by entering
// that namespace on the calling thread (Inside, or Enter for a thread that
// stays there).
#ifndef RECDB_TESTS_E2E_MACHINE_H_
#define RECDB_TESTS_E2E_MACHINE_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Brings up the loopback of a network namespace just entered (it starts down).
bool BringLoopbackUp();

class Machine {
 public:
  // Starts `dbserver --store store --workers 8` and `extraArgs`, logging into `log`.
  Machine(const std::string& store, const std::string& log, const std::vector<std::string>& extraArgs = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Waits (bounded by `timeoutMs`) for the server's word that it serves.
  bool WaitUntilServing(int timeoutMs = 20000);
  // Runs `work` on the calling thread from inside this machine's network.
  void Inside(const std::function<void()>& work) const;
  // Moves the calling thread into this machine's network for good.
  bool Enter() const;

  int Request(const std::string& text, std::string* payload = nullptr) const;
  std::vector<std::string> Select(const std::string& criteria) const;
  std::string Log() const;

 private:
  std::string log_;
  pid_t pid_ = -1;
  int namespace_ = -1;
};

#endif  // RECDB_TESTS_E2E_MACHINE_H_
