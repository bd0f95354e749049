#pragma once
// KcpCore: the reliable, ordered message engine under the KCP channel (automatic repeat request
// over datagrams: sequence numbers, cumulative and selective acknowledgements, retransmission on a
// smoothed round-trip estimate, fast retransmission, window probing, optional congestion window).
//
// Every call into one engine holds the engine's lock for the whole call; the callback runs inside
// it. Time stamps and sequence numbers are compared by their signed 32-bit difference, so the
// engine's clock (UTC milliseconds truncated to 32 bits) may wrap.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Assets::Transport::Kcp {

// An array on loan and the hand that takes it back. Disposing it (or letting it go) gives the
// array back; an owner without a hand simply frees its array. Empty owners stand for "none".
class BufferOwner {
 public:
  using GiveBack = void (*)(std::vector<uint8_t>&&);

  BufferOwner() = default;
  explicit BufferOwner(std::vector<uint8_t> array, GiveBack giveBack = nullptr)
      : array_(std::move(array)), giveBack_(giveBack) {}
  BufferOwner(BufferOwner&& o) noexcept : array_(std::move(o.array_)), giveBack_(o.giveBack_) {
    o.array_ = {};
    o.giveBack_ = nullptr;
  }
  BufferOwner& operator=(BufferOwner&& o) noexcept {
    if (this != &o) {
      Dispose();
      array_ = std::move(o.array_);
      giveBack_ = o.giveBack_;
      o.array_ = {};
      o.giveBack_ = nullptr;
    }
    return *this;
  }
  BufferOwner(const BufferOwner&) = delete;
  BufferOwner& operator=(const BufferOwner&) = delete;
  ~BufferOwner() { Dispose(); }

  // The whole array (at least the length asked for).
  std::span<uint8_t> Memory() { return array_; }
  std::span<const uint8_t> Memory() const { return array_; }
  explicit operator bool() const { return !array_.empty(); }
  void Dispose();

  // An array of at least length bytes from the transport's shared array pool, given back there.
  static BufferOwner FromSharedPool(size_t length);

 private:
  std::vector<uint8_t> array_;
  GiveBack giveBack_ = nullptr;
};

// Implemented by the KCP channel. Both calls run inside an engine call, under its lock; from there
// the callee may send on the engine or dispose it, and call nothing else of it.
class IKcpCallback {
 public:
  virtual ~IKcpCallback() = default;
  // Transmits the first avalidLength bytes of the buffer; the owner is the callee's to dispose.
  virtual void Output(BufferOwner buffer, int avalidLength) = 0;
  // A buffer of at least length bytes, or an empty owner for none.
  virtual BufferOwner RentBuffer(int length) = 0;
};

class IKcpSetting {
 public:
  virtual ~IKcpSetting() = default;
  virtual int Interval(int interval) = 0;
  virtual int NoDelay(int nodelay, int interval, int resend, int nc) = 0;
  virtual int SetMtu(int mtu) = 0;
  virtual int WndSize(int sndwnd, int rcvwnd) = 0;
};

class IKcpUpdate {
 public:
  virtual ~IKcpUpdate() = default;
  virtual void Update(std::chrono::system_clock::time_point time) = 0;
};

// Raised by calls into an engine after its disposal.
class ObjectDisposedError : public std::logic_error {
 public:
  explicit ObjectDisposedError(std::string objectName)
      : std::logic_error("Cannot access a disposed object. Object name: '" + objectName + "'."),
        objectName_(std::move(objectName)) {}
  const std::string& ObjectName() const { return objectName_; }

 private:
  std::string objectName_;
};

// One segment in one block: the sender-side state, then the 24-byte header as it goes on the wire
// (little-endian), then the data. Blocks come from their engine's free list and go back to it when
// the segment is acknowledged, delivered or dropped.
class KcpSegment {
 public:
  static constexpr int HeaderSize = 24;

  uint32_t conv() const { return Load32(0); }
  void conv(uint32_t v) { Store32(0, v); }
  uint8_t cmd() const { return Header()[4]; }
  void cmd(uint8_t v) { Header()[4] = v; }
  uint8_t frg() const { return Header()[5]; }
  void frg(uint8_t v) { Header()[5] = v; }
  uint16_t wnd() const { return static_cast<uint16_t>(Header()[6] | Header()[7] << 8); }
  void wnd(uint16_t v) {
    Header()[6] = static_cast<uint8_t>(v);
    Header()[7] = static_cast<uint8_t>(v >> 8);
  }
  uint32_t ts() const { return Load32(8); }
  void ts(uint32_t v) { Store32(8, v); }
  uint32_t sn() const { return Load32(12); }
  void sn(uint32_t v) { Store32(12, v); }
  uint32_t una() const { return Load32(16); }
  void una(uint32_t v) { Store32(16, v); }
  uint32_t len() const { return Load32(20); }
  void len(uint32_t v) { Store32(20, v); }

  uint32_t resendts() const { return resendts_; }
  void resendts(uint32_t v) { resendts_ = v; }
  uint32_t rto() const { return rto_; }
  void rto(uint32_t v) { rto_ = v; }
  uint32_t fastack() const { return fastack_; }
  void fastack(uint32_t v) { fastack_ = v; }
  uint32_t xmit() const { return xmit_; }
  void xmit(uint32_t v) { xmit_ = v; }

  std::span<uint8_t> data() { return {Header() + HeaderSize, len()}; }
  std::span<const uint8_t> data() const { return {Header() + HeaderSize, len()}; }
  // Writes the header and the data to out; returns 24 + len, or -1 when out is too short.
  int Encode(std::span<uint8_t> out) const;

  // Blocks made so far by every engine (a flat count means no allocation).
  static size_t CreatedCount();

 private:
  friend class KcpCore;
  friend struct KcpSegmentList;

  KcpSegment() = default;
  uint8_t* Header() { return reinterpret_cast<uint8_t*>(this) + sizeof(KcpSegment); }
  const uint8_t* Header() const { return reinterpret_cast<const uint8_t*>(this) + sizeof(KcpSegment); }
  uint32_t Load32(int at) const;
  void Store32(int at, uint32_t v);

  KcpSegment* prev_ = nullptr;
  KcpSegment* next_ = nullptr;
  uint32_t capacity_ = 0;  // data bytes the block holds
  uint32_t resendts_ = 0;
  uint32_t rto_ = 0;
  uint32_t fastack_ = 0;
  uint32_t xmit_ = 0;
  bool assembled_ = false;  // its data went straight into the message being assembled
};

// A doubly linked list of segments threaded through the blocks.
struct KcpSegmentList {
  KcpSegment* head = nullptr;
  KcpSegment* tail = nullptr;
  uint32_t count = 0;

  bool empty() const { return head == nullptr; }
  void PushBack(KcpSegment* s);
  void InsertAfter(KcpSegment* at, KcpSegment* s);  // at none: at the front
  void Remove(KcpSegment* s);
  KcpSegment* PopFront();
};

// The engine's lock: one thread at a time, re-entered by the thread holding it (a callback may send
// on or dispose the engine it is called from). Uncontended, taking it is one compare-exchange and
// leaving it one exchange; a thread that finds it held spins briefly, then sleeps until woken.
class KcpLock {
 public:
  void lock() {
    const std::thread::id me = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++reentries_;
      return;
    }
    uint32_t free = 0;
    if (!state_.compare_exchange_strong(free, 1, std::memory_order_acquire)) Wait();
    owner_.store(me, std::memory_order_relaxed);
  }
  void unlock() {
    if (reentries_ > 0) {
      --reentries_;
      return;
    }
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    if (state_.exchange(0, std::memory_order_release) == 2) state_.notify_one();
  }

 private:
  void Wait();

  std::atomic<uint32_t> state_{0};  // 0 free, 1 held, 2 held and a thread may be sleeping
  std::atomic<std::thread::id> owner_{};
  uint32_t reentries_ = 0;  // by the holder only
};

class KcpCore : public IKcpSetting, public IKcpUpdate {
 public:
  static constexpr uint32_t IKCP_RTO_NDL = 30;
  static constexpr uint32_t IKCP_RTO_MIN = 100;
  static constexpr uint32_t IKCP_RTO_DEF = 200;
  static constexpr uint32_t IKCP_RTO_MAX = 60000;
  static constexpr uint8_t IKCP_CMD_PUSH = 81;
  static constexpr uint8_t IKCP_CMD_ACK = 82;
  static constexpr uint8_t IKCP_CMD_WASK = 83;
  static constexpr uint8_t IKCP_CMD_WINS = 84;
  static constexpr uint32_t IKCP_ASK_SEND = 1;
  static constexpr uint32_t IKCP_ASK_TELL = 2;
  static constexpr uint32_t IKCP_WND_SND = 32;
  static constexpr uint32_t IKCP_WND_RCV = 128;
  static constexpr uint32_t IKCP_MTU_DEF = 1400;
  static constexpr uint32_t IKCP_ACK_FAST = 3;
  static constexpr uint32_t IKCP_INTERVAL = 100;
  static constexpr uint32_t IKCP_OVERHEAD = 24;
  static constexpr uint32_t IKCP_DEADLINK = 20;
  static constexpr uint32_t IKCP_THRESH_INIT = 2;
  static constexpr uint32_t IKCP_THRESH_MIN = 2;
  static constexpr uint32_t IKCP_PROBE_INIT = 7000;
  static constexpr uint32_t IKCP_PROBE_LIMIT = 120000;
  static constexpr bool IsLittleEndian = true;

  // Free blocks an engine keeps for reuse.
  static constexpr uint32_t MaxFreeSegments = 512;

  KcpCore(uint32_t conv, IKcpCallback* callback);
  ~KcpCore() override;
  KcpCore(const KcpCore&) = delete;
  KcpCore& operator=(const KcpCore&) = delete;

  // 0; -1 for an empty message, -2 when it needs more than 128 fragments, -4 while disposing.
  int Send(std::span<const uint8_t> buffer);
  // 0; -1 under 24 bytes or a foreign conv, -2 for a bad len, -3 for an unknown command, -4 while
  // disposing. Segments before a faulty one keep their effect.
  int Input(std::span<const uint8_t> data);
  void Update(std::chrono::system_clock::time_point time) override;
  // Advances the clock and flushes now, outside the interval's schedule (which stays as it was).
  // Does nothing before the first update.
  void FlushNow(std::chrono::system_clock::time_point time);
  // When Update should next run: the given time itself when something is due.
  std::chrono::system_clock::time_point Check(std::chrono::system_clock::time_point time);
  // The next whole message in a rented buffer and its size; none and -1 when no whole message is
  // queued. Empty messages are dropped on the way.
  std::pair<BufferOwner, int> TryRecv();
  // Bytes copied; -1 when nothing is queued, -2 when the next message is incomplete, -3 when the
  // span is too small. Empty messages are dropped on the way.
  int Recv(std::span<uint8_t> buffer);
  // Size of the next whole message, -1 when none.
  int PeekSize();
  // Segments in the send queue and the send buffer (kept as a count, read without the lock).
  int WaitSnd();
  int BufferNeedSize();

  int Interval(int interval) override;
  int NoDelay(int nodelay, int interval, int resend, int nc) override;
  int SetMtu(int mtu) override;
  // Values above 0 are set; the receive window stays at least IKCP_WND_RCV, so a message of the
  // largest size (128 fragments) always fits the receive queue.
  int WndSize(int sndwnd, int rcvwnd) override;

  void Dispose();

  // State, in declared order. Read it only while no other thread calls into the engine.
  uint32_t conv;
  uint32_t mtu;
  uint32_t mss;
  int32_t state = 0;
  uint32_t snd_una = 0;
  uint32_t snd_nxt = 0;
  uint32_t rcv_nxt = 0;
  uint32_t ts_recent = 0;
  uint32_t ts_lastack = 0;
  uint32_t ssthresh;
  uint32_t rx_rttval = 0;
  uint32_t rx_srtt = 0;
  uint32_t rx_rto;
  uint32_t rx_minrto;
  uint32_t snd_wnd;
  uint32_t rcv_wnd;
  uint32_t rmt_wnd;
  uint32_t cwnd = 0;
  uint32_t probe = 0;
  uint32_t current = 0;
  uint32_t interval;
  uint32_t ts_flush;
  uint32_t xmit = 0;
  uint32_t nodelay = 0;
  uint32_t updated = 0;
  uint32_t ts_probe = 0;
  uint32_t probe_wait = 0;
  uint32_t dead_link;
  uint32_t incr = 0;
  int32_t fastresend = 0;
  int32_t nocwnd = 0;
  int32_t logmask = 0;  // declared, never consulted
  int32_t stream = 0;   // declared, never consulted: there is no stream mode

 private:
  class Call;

  void ThrowIfDisposed() const;
  KcpSegment* TakeSegment(uint32_t size);
  void GiveSegment(KcpSegment* s);
  void FreeAll();
  BufferOwner Rent(uint32_t length);
  uint16_t WndUnused() const;
  void UpdateAck(int32_t rtt);
  void ShrinkBuf();
  void PublishWaitSnd() {
    waitSnd_.store(static_cast<int>(snd_buf_.count + snd_queue_.count), std::memory_order_release);
  }
  void ParseAck(uint32_t sn);
  void ParseUna(uint32_t una);
  void ParseFastack(uint32_t sn);
  void ParseData(KcpSegment* seg);
  // Whether a segment entering the receive queue now belongs to the message at its head, which is
  // then assembled in place.
  bool JoinsAssembly() const { return rcv_queue_.empty() || (assembling_ && rcv_ends_.load() == 0); }
  // Appends a segment's data to the assembled message (started first when the queue is empty);
  // false when the engine began disposing meanwhile.
  bool Assemble(KcpSegment* seg, const uint8_t* data);
  // Queues a segment in order (its data at data); false when the engine began disposing.
  bool Enqueue(KcpSegment* seg, const uint8_t* data);
  // Moves the segments now in order from the receive buffer; false when the engine began disposing.
  bool MoveToReceiveQueue();
  // Size of the next whole message and its fragment count; -1 when none.
  int PeekSizeLocked(int* fragments) const;
  // Removes the next message's fragments, copying their data to out unless it is none.
  void TakeMessage(int fragments, uint8_t* out);
  // As PeekSizeLocked, after dropping empty messages.
  int NextMessage(int* fragments);
  // Room for need bytes behind offset in the output buffer; outputs what it holds when full.
  // False when the engine began disposing meanwhile.
  bool Reserve(uint32_t& offset, uint32_t need);
  bool Emit(uint32_t& offset);
  void Flush();

  BufferOwner buffer_;
  std::vector<std::pair<uint32_t, uint32_t>> acklist_;  // (sn, ts)
  KcpSegmentList snd_queue_;
  KcpSegmentList snd_buf_;
  KcpSegmentList rcv_queue_;
  KcpSegmentList rcv_buf_;
  std::atomic<uint32_t> rcv_ends_{0};  // last fragments in the receive queue
  // The message at the head of the receive queue, assembled as its fragments arrive in order, so
  // their data is copied once on the way in and the whole message handed out without a copy.
  BufferOwner assembly_;
  uint32_t assembledBytes_ = 0;
  bool assembling_ = false;
  std::atomic<int> waitSnd_{0};
  std::atomic<bool> disposed_{false};
  std::atomic<bool> disposing_{false};
  IKcpCallback* callback_;

  KcpSegment* free_ = nullptr;  // singly linked through next_
  uint32_t freeCount_ = 0;
  KcpLock lock_;   // a callback may dispose the engine it is called from
  int depth_ = 0;  // nesting of calls on the thread holding lock_
};

// This program's settings, applied to every engine the KCP channel creates: nodelay 1, interval
// 20 ms, fast resend after 2 acknowledgements, no congestion window, minimum RTO 30 ms, windows 64
// and 64 (the receive window stays 128), MTU 1024.
void ApplyChannelSettings(KcpCore& kcp);

}  // namespace Assets::Transport::Kcp
