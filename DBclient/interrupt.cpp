#include "DBclient/interrupt.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t interruptRequested = 0;

}  // namespace

void NoteInterrupt() { interruptRequested = 1; }

bool InterruptRequested() { return interruptRequested != 0; }

void ClearInterrupt() { interruptRequested = 0; }
