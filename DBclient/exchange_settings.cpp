#include "DBclient/exchange_settings.h"

namespace {

ExchangeTrouble lastTrouble = ExchangeTrouble::kNone;

}  // namespace

ExchangeSettings& SessionExchangeSettings() {
  static ExchangeSettings settings;
  return settings;
}

void NoteExchangeTrouble(ExchangeTrouble trouble) { lastTrouble = trouble; }

ExchangeTrouble LastExchangeTrouble() { return lastTrouble; }

void ClearExchangeTrouble() { lastTrouble = ExchangeTrouble::kNone; }
