// delay-proxy: a TCP relay on 127.0.0.1 that holds back every piece of data
// by a fixed delay in each direction, to run the job against a database
// server as if the server were across a network. It counts the round trips
// it relays: data from the client followed by data from the server is one
// turnaround, however many pieces either side sends.
//
//   delay-proxy --target HOST:PORT --delay-us D [options]
//
//   --target HOST:PORT  server to relay to (an IPv4 address, e.g. 127.0.0.1:5432)
//   --delay-us D        delay of each direction in microseconds (0.5 ms round trip: 250)
//   --port N            port to listen on at 127.0.0.1 (default 0: a free one)
//   --spin-us S         the last S microseconds before a deadline are spun, not
//                       slept, because a sleeping thread wakes late (default 30)
//   --realtime on|off   relay at real-time priority where allowed (default on)
//   --log FILE          one line per closed connection (see below); default none
//   --lifetime S        stop after S seconds in any case (default 3600)
//   --idle S            stop after S seconds without an open connection (default 600)
//   --max-conns N       accept at most N connections, then stop when they are done
//                       (default 10000)
//
// Prints "port N" on stdout once it listens. Stops on SIGTERM or SIGINT too,
// and then prints its totals on stdout:
//   "delay-proxy: C connections, R round trips, B1 bytes in M1 pieces to the
//    server, B2 bytes in M2 pieces to the client, late by mean U us, max V us"
// where "late" is how long after its deadline each piece went out.
// A line of --log: "conn N round_trips R to_server B1 to_client B2
// late_mean_us U late_max_us V".
//
// Each direction of a connection sends the pieces it reads in arrival order,
// each at its arrival time plus the delay: order and content are kept
// exactly; the pieces only move later in time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/ToolArgs.h"

namespace {

struct ProxyOpts {
  sockaddr_in target{};
  int64_t delayNs = -1;
  int64_t spinNs = 30'000;
  int port = 0;
  const char* log = nullptr;
  int64_t lifetimeS = 3600;
  int64_t idleS = 600;
  int64_t maxConns = 10000;
};

std::atomic<bool> g_stop{false};
bool g_realtime = true;

void onSignal(int) { g_stop.store(true); }

int64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Sleeps to the absolute time (ns) minus spinNs, then spins to it: the
// scheduler wakes a sleeper tens of microseconds late, a spin does not.
void waitUntil(int64_t deadline, int64_t spinNs) {
  int64_t sleepTo = deadline - spinNs;
  if (sleepTo > nowNs()) {
    timespec ts{};
    ts.tv_sec = sleepTo / 1'000'000'000;
    ts.tv_nsec = sleepTo % 1'000'000'000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
  }
  while (nowNs() < deadline) {
  }
}

struct Piece {
  int64_t due;              // ns, monotonic clock
  std::vector<char> data;
};

// What one direction of one connection relayed.
struct LaneStats {
  uint64_t bytes = 0;
  uint64_t pieces = 0;
  int64_t lateSumNs = 0;
  int64_t lateMaxNs = 0;
};

struct Conn {
  int id = 0;
  int client = -1;
  int server = -1;
  LaneStats toServer;
  LaneStats toClient;
  std::atomic<bool> clientSpoke{false};
  std::atomic<uint64_t> roundTrips{0};
  std::atomic<int> running{0};   // lanes still at work
  std::vector<std::thread> threads;
};

// Stops a connection's traffic at once, so that both lanes end.
void connAbort(Conn* c) {
  shutdown(c->client, SHUT_RDWR);
  shutdown(c->server, SHUT_RDWR);
}

// Sends all of a piece; false when the peer is gone.
bool sendAll(int to, const std::vector<char>& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = send(to, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// One direction of a connection, on one thread: reads pieces as they come,
// stamps each with its arrival time plus the delay, and sends them in order,
// each at its due time. One thread does both so that a piece costs one
// wake-up, not a hand-over between threads as well: on a busy machine each
// wake-up can come late by more than the delay asked for.
void runLane(Conn* c, int from, int to, LaneStats* st, bool fromClient, int64_t delayNs, int64_t spinNs) {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  if (g_realtime) {
    // A network delivers on time whatever the machine is busy with; a lane
    // that waits for a turn on a busy core would not. Where the scheduler
    // refuses (no privilege), the lane runs at normal priority.
    sched_param sp{};
    sp.sched_priority = 1;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
  }
  std::deque<Piece> queue;
  std::vector<char> buf(64 * 1024);
  bool eof = false;
  for (;;) {
    if (queue.empty() && eof) {
      shutdown(to, SHUT_WR);
      break;
    }
    // Only a piece with nothing behind it is spun for: it is an answer or a
    // request that the other side waits for. Behind a piece of a stream more
    // pieces wait, the stream's pace hides a late wake-up, and spinning for
    // each piece would keep a core busy for as long as the stream runs.
    int64_t spin = queue.size() == 1 ? spinNs : 0;
    int64_t now = nowNs();
    bool sendNow = !queue.empty() && (eof || queue.front().due - spin <= now);
    if (!sendNow) {
      pollfd pfd{from, POLLIN, 0};
      timespec ts{};
      timespec* tsp = nullptr;
      if (!queue.empty()) {
        int64_t wait = queue.front().due - spin - now;
        ts.tv_sec = wait / 1'000'000'000;
        ts.tv_nsec = wait % 1'000'000'000;
        tsp = &ts;
      }
      int r = ppoll(&pfd, 1, tsp, nullptr);
      if (r < 0 && errno != EINTR) eof = true;
      if (r <= 0) continue;
      ssize_t n = read(from, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        eof = true;
        continue;
      }
      if (fromClient) {
        c->clientSpoke.store(true);
      } else if (c->clientSpoke.exchange(false)) {
        c->roundTrips.fetch_add(1);
      }
      queue.push_back(Piece{nowNs() + delayNs, std::vector<char>(buf.data(), buf.data() + n)});
      continue;
    }
    Piece& p = queue.front();
    waitUntil(p.due, spin);
    int64_t late = nowNs() - p.due;
    st->lateSumNs += late;
    if (late > st->lateMaxNs) st->lateMaxNs = late;
    st->bytes += p.data.size();
    st->pieces += 1;
    bool sent = sendAll(to, p.data);
    queue.pop_front();
    if (!sent) {
      // The receiver is gone: end both directions of the connection.
      connAbort(c);
      queue.clear();
      eof = true;
    }
  }
  c->running.fetch_sub(1);
}

void setNoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool parseTarget(const char* s, sockaddr_in* out) {
  if (s == nullptr) return false;
  const char* colon = std::strrchr(s, ':');
  if (colon == nullptr) return false;
  std::string host(s, colon);
  if (host == "localhost") host = "127.0.0.1";
  int64_t port = 0;
  if (!toolInt(colon + 1, 1, 65535, &port)) return false;
  out->sin_family = AF_INET;
  out->sin_port = htons(static_cast<uint16_t>(port));
  return inet_pton(AF_INET, host.c_str(), &out->sin_addr) == 1;
}

int usage() {
  std::fprintf(stderr,
               "usage: delay-proxy --target HOST:PORT --delay-us D [--port N] [--spin-us S]\n"
               "                   [--realtime on|off] [--log FILE] [--lifetime S] [--idle S] [--max-conns N]\n");
  return 2;
}

bool parseArgs(int argc, char** argv, ProxyOpts* o) {
  bool haveTarget = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    int64_t n = 0;
    if (v == nullptr) return false;
    ++i;
    if (!std::strcmp(a, "--target")) {
      if (!parseTarget(v, &o->target)) return false;
      haveTarget = true;
    } else if (!std::strcmp(a, "--delay-us") && toolInt(v, 0, 10'000'000, &n)) {
      o->delayNs = n * 1000;
    } else if (!std::strcmp(a, "--spin-us") && toolInt(v, 0, 10'000, &n)) {
      o->spinNs = n * 1000;
    } else if (!std::strcmp(a, "--port") && toolInt(v, 0, 65535, &n)) {
      o->port = static_cast<int>(n);
    } else if (!std::strcmp(a, "--realtime") && (!std::strcmp(v, "on") || !std::strcmp(v, "off"))) {
      g_realtime = !std::strcmp(v, "on");
    } else if (!std::strcmp(a, "--log")) {
      o->log = v;
    } else if (!std::strcmp(a, "--lifetime") && toolInt(v, 1, 7 * 86400, &n)) {
      o->lifetimeS = n;
    } else if (!std::strcmp(a, "--idle") && toolInt(v, 1, 7 * 86400, &n)) {
      o->idleS = n;
    } else if (!std::strcmp(a, "--max-conns") && toolInt(v, 1, 1'000'000, &n)) {
      o->maxConns = n;
    } else {
      return false;
    }
  }
  return haveTarget && o->delayNs >= 0;
}

struct Totals {
  uint64_t conns = 0, roundTrips = 0, toServerBytes = 0, toServerPieces = 0;
  uint64_t toClientBytes = 0, toClientPieces = 0;
  int64_t lateSumNs = 0, lateMaxNs = 0;
};

// Joins a finished connection, adds it to the totals and logs it.
void connFinish(Conn* c, Totals* t, FILE* log) {
  for (auto& th : c->threads) th.join();
  close(c->client);
  close(c->server);
  t->conns += 1;
  t->roundTrips += c->roundTrips.load();
  t->toServerBytes += c->toServer.bytes;
  t->toServerPieces += c->toServer.pieces;
  t->toClientBytes += c->toClient.bytes;
  t->toClientPieces += c->toClient.pieces;
  t->lateSumNs += c->toServer.lateSumNs + c->toClient.lateSumNs;
  for (int64_t m : {c->toServer.lateMaxNs, c->toClient.lateMaxNs})
    if (m > t->lateMaxNs) t->lateMaxNs = m;
  if (log != nullptr) {
    uint64_t pieces = c->toServer.pieces + c->toClient.pieces;
    int64_t lateSum = c->toServer.lateSumNs + c->toClient.lateSumNs;
    int64_t lateMax = std::max(c->toServer.lateMaxNs, c->toClient.lateMaxNs);
    std::fprintf(log, "conn %d round_trips %llu to_server %llu to_client %llu late_mean_us %.1f late_max_us %.1f\n",
                 c->id, static_cast<unsigned long long>(c->roundTrips.load()),
                 static_cast<unsigned long long>(c->toServer.bytes),
                 static_cast<unsigned long long>(c->toClient.bytes),
                 pieces > 0 ? static_cast<double>(lateSum) / static_cast<double>(pieces) / 1000.0 : 0.0,
                 static_cast<double>(lateMax) / 1000.0);
    std::fflush(log);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ProxyOpts o;
  if (!parseArgs(argc, argv, &o)) return usage();

  struct sigaction sa{};
  sa.sa_handler = onSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  FILE* log = nullptr;
  if (o.log != nullptr && (log = std::fopen(o.log, "a")) == nullptr) {
    std::fprintf(stderr, "delay-proxy: cannot open %s: %s\n", o.log, std::strerror(errno));
    return 1;
  }

  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(o.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t alen = sizeof addr;
  if (lfd < 0 || bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(lfd, 16) != 0 ||
      getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &alen) != 0) {
    std::fprintf(stderr, "delay-proxy: cannot listen on 127.0.0.1:%d: %s\n", o.port, std::strerror(errno));
    return 1;
  }
  std::printf("port %d\n", ntohs(addr.sin_port));
  std::fflush(stdout);

  Totals totals;
  std::vector<std::unique_ptr<Conn>> conns;
  int64_t accepted = 0;
  const int64_t start = nowNs();
  int64_t idleSince = start;
  while (!g_stop.load()) {
    int64_t now = nowNs();
    if (now - start >= o.lifetimeS * 1'000'000'000) break;
    if (conns.empty() && now - idleSince >= o.idleS * 1'000'000'000) break;
    if (conns.empty() && accepted >= o.maxConns) break;

    pollfd pfd{lfd, POLLIN, 0};
    int ready = accepted < o.maxConns ? poll(&pfd, 1, 100) : poll(nullptr, 0, 100);
    if (ready > 0 && (pfd.revents & POLLIN)) {
      int cfd = accept(lfd, nullptr, nullptr);
      if (cfd >= 0) {
        int sfd = socket(AF_INET, SOCK_STREAM, 0);
        if (sfd < 0 || connect(sfd, reinterpret_cast<const sockaddr*>(&o.target), sizeof o.target) != 0) {
          std::fprintf(stderr, "delay-proxy: cannot reach the target: %s\n", std::strerror(errno));
          if (sfd >= 0) close(sfd);
          close(cfd);
        } else {
          setNoDelay(cfd);
          setNoDelay(sfd);
          auto c = std::make_unique<Conn>();
          c->id = static_cast<int>(++accepted);
          c->client = cfd;
          c->server = sfd;
          c->running.store(2);
          Conn* p = c.get();
          c->threads.emplace_back(runLane, p, cfd, sfd, &p->toServer, true, o.delayNs, o.spinNs);
          c->threads.emplace_back(runLane, p, sfd, cfd, &p->toClient, false, o.delayNs, o.spinNs);
          conns.push_back(std::move(c));
        }
      }
    }
    for (size_t i = 0; i < conns.size();) {
      if (conns[i]->running.load() == 0) {
        connFinish(conns[i].get(), &totals, log);
        conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i));
        if (conns.empty()) idleSince = nowNs();
      } else {
        ++i;
      }
    }
  }
  close(lfd);
  for (auto& c : conns) connAbort(c.get());
  for (auto& c : conns) connFinish(c.get(), &totals, log);
  if (log != nullptr) std::fclose(log);

  uint64_t pieces = totals.toServerPieces + totals.toClientPieces;
  std::printf("delay-proxy: %llu connections, %llu round trips, %llu bytes in %llu pieces to the server, "
              "%llu bytes in %llu pieces to the client, late by mean %.1f us, max %.1f us\n",
              static_cast<unsigned long long>(totals.conns), static_cast<unsigned long long>(totals.roundTrips),
              static_cast<unsigned long long>(totals.toServerBytes),
              static_cast<unsigned long long>(totals.toServerPieces),
              static_cast<unsigned long long>(totals.toClientBytes),
              static_cast<unsigned long long>(totals.toClientPieces),
              pieces > 0 ? static_cast<double>(totals.lateSumNs) / static_cast<double>(pieces) / 1000.0 : 0.0,
              static_cast<double>(totals.lateMaxNs) / 1000.0);
  return 0;
}
