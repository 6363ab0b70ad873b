// A server that only reads each request frame and answers status 0: what a
// connection per request costs on this machine without any storage work.
// The benchmark holds dbserver against it. Same event loop as dbserver,
// one thread, no store.
//
// usage: frame_only_server   (listens on 127.0.0.1:5555 until killed)
#include <asio.hpp>

#include <cstdio>
#include <memory>

#include "protocol/request_frame.h"
#include "protocol/wire_format.h"

namespace {

class FrameOnly : public std::enable_shared_from_this<FrameOnly> {
 public:
  explicit FrameOnly(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

  void Read() {
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(in_), [self](const std::error_code& error, std::size_t size) {
      if (error) return;
      self->decoder_.Feed(self->in_, size);
      if (self->decoder_.state() == RequestFrameDecoder::State::kNeedMore) {
        self->Read();
        return;
      }
      static const char kOk = static_cast<char>(kStatusOk);
      asio::async_write(self->socket_, asio::buffer(&kOk, 1), [self](const std::error_code&, std::size_t) {});
    });
  }

 private:
  asio::ip::tcp::socket socket_;
  RequestFrameDecoder decoder_;
  char in_[1024];
};

void Accept(asio::ip::tcp::acceptor& acceptor) {
  acceptor.async_accept([&acceptor](const std::error_code& error, asio::ip::tcp::socket socket) {
    if (!error) std::make_shared<FrameOnly>(std::move(socket))->Read();
    Accept(acceptor);
  });
}

}  // namespace

int main() {
  asio::io_context loop(1);
  asio::ip::tcp::acceptor acceptor(loop);
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(kServerHost), kServerPort);
  std::error_code error;
  acceptor.open(endpoint.protocol(), error);
  acceptor.set_option(asio::socket_base::reuse_address(true), error);
  acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    std::fprintf(stderr, "frame_only_server: cannot listen: %s\n", error.message().c_str());
    return 1;
  }
  Accept(acceptor);
  loop.run();
}
