// Benchmarks of network play: the hashing under every frame (SHA-256 and the
// HMAC of a full picture chunk), the PBKDF2 of one password check, and the
// picture path end to end on loopback: a 720x540 picture handed to
// netplaySubmitFrame at 50 per second until the guest has it decoded, with
// Motion JPEG and libx264 (the host's own threads; the guest is our own
// receiver and decoder code).

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "netplay/codecs.h"
#include "netplay/host.h"

namespace velk::netplay {
namespace {

// Times hashing, tagging and key derivation as isolated calls, then a whole stream in which a real
// host and a socket client run in one process. The client has to finish its handshake before
// pictures are submitted, and its frame reader and the frames it later sends use the same channel
// object as that handshake. From then on the benchmark thread alternates between submitting a
// picture and pumping the client's socket until one decodes. Answers to PING go out from that same
// loop.
void Sha256Throughput(benchmark::State& state) {
  std::vector<uint8_t> bytes(size_t(state.range(0)), 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(sha256(bytes.data(), bytes.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(Sha256Throughput)->Arg(64)->Arg(16384);

// One picture chunk's tag: HMAC over the direction, sequence, header and
// 16408 payload bytes.
void FrameTagOfAPictureChunk(benchmark::State& state) {
  NetplayChannelKey channel;
  uint8_t key[32] = {1, 2, 3};
  // The key is set once outside the loop, so the figure covers building and tagging a frame but
  // not key setup.
  channel.setKey(key, true);
  std::vector<uint8_t> payload(kMaxPayloadBytes, 0x33);
  for (auto _ : state)
    benchmark::DoNotOptimize(buildNetplayFrame(VIDEO_CHUNK, payload.data(), payload.size(), &channel));
  // Only payload bytes count towards the rate, though the header is hashed as well.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}
BENCHMARK(FrameTagOfAPictureChunk);

void HmacSha256Throughput(benchmark::State& state) {
  std::vector<uint8_t> bytes(size_t(state.range(0)), 0x5A);
  // Only the first byte is given; the language fills the other 31 with zeros.
  const uint8_t key[32] = {7};
  for (auto _ : state) benchmark::DoNotOptimize(hmacSha256(key, 32, bytes.data(), bytes.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(HmacSha256Throughput)->Arg(64)->Arg(16408);

// The password key of one handshake: 20000 iterations, on each side.
void Pbkdf2PasswordKey(benchmark::State& state) {
  const uint8_t nonce[32] = {9};
  // Password and nonce stay fixed, so each iteration repeats the same derivation.
  for (auto _ : state) benchmark::DoNotOptimize(derivePasswordKey("caballo correcto bateria grapa", nonce));
}
BENCHMARK(Pbkdf2PasswordKey)->Unit(benchmark::kMillisecond);

// --- the picture path ----------------------------------------------------------

struct Guest {
  int socket = -1;
  NetplayChannelKey channel;
  // Built from channel, which therefore has to stay declared above it: members are initialised in
  // declaration order.
  NetplayFrameReader reader{channel};
  NetplayHandshake handshake;
  ~Guest() { closeSocket(socket); }

  // Connects to loopback, sends the hello and feeds each incoming message to guestHandshakeStep
  // until it stops asking for more. Returns true only for kHandshakeDone. The 5000 ms limit
  // applies to each message, not to the handshake as a whole.
  bool connect(uint16_t port, const std::string& password) {
    socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return false;
    // The handshake keeps a pointer into this object, so a Guest must not be copied or moved once
    // connected.
    handshake.channel = &channel;
    handshake.password = password;
    const auto hello = buildHelloFrame();
    ::send(socket, hello.data(), hello.size(), MSG_NOSIGNAL);
    int result = kHandshakeContinue;
    while (result == kHandshakeContinue) {
      NetplayMessage message;
      if (!next(message, 5000)) return false;
      FrameList frames;
      result = guestHandshakeStep(handshake, message, frames);
      // Replies go out before the loop condition looks at result, so frames produced by the final
      // step are sent too.
      for (const auto& f : frames) ::send(socket, f.data(), f.size(), MSG_NOSIGNAL);
    }
    return result == kHandshakeDone;
  }
  // The next message, reading as needed (at most timeoutMs).
  bool next(NetplayMessage& message, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      // Drain the reader before touching the socket: one recv can bring several messages, and
      // those already buffered are returned even after the deadline.
      const int got = reader.next(message);
      if (got == NetplayFrameReader::kMessage) return true;
      if (got == NetplayFrameReader::kError) return false;
      pollfd readable{socket, POLLIN, 0};
      // The wait below lasts at most 5 ms a round, so this check overruns the deadline by little.
      if (std::chrono::steady_clock::now() > end) return false;
      ::poll(&readable, 1, 5);
      uint8_t bytes[kMaxFrameBytes];
      // Never asks for more than the reader has room for. When poll timed out, the non-blocking
      // recv gives -1, which passes both tests below and goes round again.
      const ssize_t n =
          ::recv(socket, bytes, std::min(sizeof bytes, kFrameReaderCapacity - reader.buffered()), MSG_DONTWAIT);
      // Zero from recv means the host closed the connection.
      if (n == 0) return false;
      if (n > 0 && !reader.append(bytes, size_t(n))) return false;
    }
  }
};

void PictureLatencyOnLoopback(benchmark::State& state, const char* codec) {
  NetplayHost host;
  NetplayHostConfig config;
  config.listenAddress = "127.0.0.1";
  // Port 0 lets the system pick a free one; the guest asks host.port() for it.
  config.port = 0;
  config.password = "caballo correcto";
  config.imageCodec = codec;
  config.soundCodec = "no";
  std::string error;
  if (!host.start(config, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  // Matches the card's shape: 540 * 4 / 3 = 720.
  netplaySetImageAspect(4.0f / 3.0f);
  Guest guest;
  if (!guest.connect(host.port(), config.password)) {
    state.SkipWithError("no guest");
    return;
  }
  while (!netplayWantsFrames()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<uint8_t> card(720 * 540 * 4);
  // A row is 720 * 4 = 2880 bytes, so i / 2880 is the row number and shifts the pattern by one per
  // row: byte 2880 is (20160 + 1) & 0xFF = 193. The card is the same for every submission, so
  // libx264's KB/picture is that of a still.
  for (size_t i = 0; i < card.size(); ++i) card[i] = uint8_t((i * 7 + i / 2880) & 0xFF);
  NetplayVideoReceiver receiver;
  ImageDecoder decoder;
  std::vector<uint8_t> pixels;
  uint64_t bytes = 0;
  for (auto _ : state) {
    const auto submitted = std::chrono::steady_clock::now();
    netplaySubmitFrame(card.data(), 720, 540, 720 * 4);
    bool decoded = false;
    while (!decoded) {
      NetplayMessage message;
      if (!guest.next(message, 2000)) {
        state.SkipWithError("stream stopped");
        return;
      }
      // The decoder is opened from the configuration just applied to the receiver, so this message
      // has to come before the chunks it describes.
      if (message.type == VIDEO_CONFIG) {
        applyVideoConfig(receiver, message.payload.data(), message.length);
        decoder.open(receiver.config, error);
      } else if (message.type == VIDEO_CHUNK) {
        NetplayVideoPicture picture;
        // Chunks gather in the receiver; only the one that completes a picture leads to a decode.
        if (checkVideoChunk(receiver, message.payload.data(), message.length, picture) == kPictureComplete) {
          bool got = false;
          decoder.decode(picture.data.data(), picture.data.size(), pixels, got, error);
          // A decode call may yield no picture yet, in which case the loop goes on reading
          // messages.
          decoded = got;
          bytes += picture.data.size();
        }
      } else if (message.type == PING) {
        // The reply echoes the first 8 payload bytes and is built with the guest's channel, like
        // its other frames after the handshake.
        NetplayChannelKey& key = guest.channel;
        const auto pong = buildNetplayFrame(PONG, message.payload.data(), 8, &key);
        ::send(guest.socket, pong.data(), pong.size(), MSG_NOSIGNAL);
      }
    }
    const auto done = std::chrono::steady_clock::now();
    // Manual time runs from just before the submission to the decoded picture, leaving out the
    // pacing sleep below.
    state.SetIterationTime(std::chrono::duration<double>(done - submitted).count());
    // Counted from the submission, not from now: a picture that took 6 ms sleeps about 14, and one
    // that took over 20 does not sleep.
    std::this_thread::sleep_until(submitted + std::chrono::milliseconds(20));  // 50 pictures a second
  }
  state.counters["KB/picture"] = double(bytes) / 1024.0 / double(state.iterations());
  host.stop();
}
// 200 pictures paced 20 ms apart take at least 4 seconds of real time, whatever the latency.
BENCHMARK_CAPTURE(PictureLatencyOnLoopback, mjpeg, "mjpeg")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK_CAPTURE(PictureLatencyOnLoopback, libx264, "libx264")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

}  // namespace
}  // namespace velk::netplay

BENCHMARK_MAIN();
