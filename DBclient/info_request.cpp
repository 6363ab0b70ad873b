#include "DBclient/connection.h"
#include "DBclient/dbclient.h"
#include "DBclient/request_exchange.h"
#include "DBclient/result_codes.h"
#include "protocol/info_answer.h"

#include <cstring>

namespace {

// Reads the answer after the status byte; a bad size is refused as soon as
// its four bytes are in, without waiting for any text.
InfoAnswerDecoder::State ReadInfoAnswer(int fd, InfoAnswerDecoder& decoder) {
  char chunk[kInfoTextSize];
  while (decoder.state() == InfoAnswerDecoder::State::kNeedMore) {
    const long got = ReadSome(fd, chunk, sizeof chunk);
    if (got <= 0) {
      decoder.Finish();
      break;
    }
    decoder.Feed(chunk, static_cast<std::size_t>(got));
  }
  return decoder.state();
}

}  // namespace

int GetDBInfocli(char* text, const char* request) {
  int fd = -1;
  const int code = OpenRequest(CurrentCredentials(), request, fd);
  if (code < 0) return code;
  InfoAnswerDecoder decoder(kInfoTextSize);
  const InfoAnswerDecoder::State state = ReadInfoAnswer(fd, decoder);
  CloseConnection(fd);
  switch (state) {
    case InfoAnswerDecoder::State::kComplete:
      std::memcpy(text, decoder.text().data(), decoder.text().size());
      text[decoder.text().size()] = '\0';
      return kExchangeOk;
    case InfoAnswerDecoder::State::kBadSize:
      return kInfoBadSize;
    default:
      return kInfoShort;
  }
}
