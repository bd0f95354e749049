/*
 * Splits messages into numbered segments, resends them until they are acknowledged, and puts
 * received segments back in order as whole messages. Send only queues: Flush, reached through
 * Update or FlushNow, moves segments from snd_queue_ to snd_buf_ and packs them with pending
 * acknowledgements into buffer_, which Emit hands to the callback. Input works the other way,
 * through rcv_buf_ into rcv_queue_, where TryRecv and Recv find messages. Callbacks run with the
 * engine's lock held and may dispose the engine, so the send and receive paths look at disposing_
 * again after them and stop. Nothing is flushed before the first Update has set the clock.
 */
#include "net/kcp_core.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>

#include "net/byte_pool.h"

namespace Assets::Transport::Kcp {

namespace {

// Counts blocks newly allocated by all engines of the process; a segment reused from a free list
// does not add to it.
std::atomic<size_t> segmentsCreated{0};

// Time stamps and sequence numbers wrap: order them by their signed difference.
inline int32_t Diff(uint32_t later, uint32_t earlier) { return static_cast<int32_t>(later - earlier); }

// Little-endian on the wire: one load or store on a little-endian host.
inline uint32_t Read32(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t v;
    // memcpy, because p may sit at any byte offset of a datagram and need not be aligned.
    std::memcpy(&v, p, 4);
    return v;
  }
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Write32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 4);
    return;
  }
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// A header without data (acknowledgements and window probes).
inline void WriteControl(uint8_t* p, uint32_t conv, uint8_t cmd, uint16_t wnd, uint32_t ts, uint32_t sn,
                         uint32_t una) {
  // The 24-byte header: conv at 0, cmd at 4, frg at 5, wnd at 6, ts at 8, sn at 12, una at 16, len
  // at 20. Input reads the same offsets, so both must change together.
  Write32(p, conv);
  p[4] = cmd;
  p[5] = 0;
  p[6] = uint8_t(wnd);
  p[7] = uint8_t(wnd >> 8);
  Write32(p + 8, ts);
  Write32(p + 12, sn);
  Write32(p + 16, una);
  Write32(p + 20, 0);
}

// Keeps the low 32 bits of the milliseconds, which wrap about every 49.7 days; only differences
// taken with Diff mean anything.
inline uint32_t Clock32(std::chrono::system_clock::time_point time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

void ReturnToSharedPool(std::vector<uint8_t>&& array) {
  Utility::ByteArrayPool::Shared().Return(std::move(array));
}

}  // namespace

// ---- KcpLock ----

void KcpLock::Wait() {
  // Engine calls are short: a holder is usually done within a few hundred nanoseconds.
  for (int i = 0; i < 100; ++i) {
    // Reset each round, since a failed exchange writes the value it saw into it. The plain load
    // comes first so that waiting threads mostly read the state instead of competing to write it.
    uint32_t free = 0;
    if (state_.load(std::memory_order_relaxed) == 0 &&
        state_.compare_exchange_weak(free, 1, std::memory_order_acquire))
      return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  // Marked 2 from here on, so the holder wakes a sleeper when it leaves.
  while (state_.exchange(2, std::memory_order_acquire) != 0) state_.wait(2, std::memory_order_relaxed);
}

// ---- BufferOwner ----

void BufferOwner::Dispose() {
  // Without a give-back function the array is an ordinary one, freed by the assignment below. Both
  // members end up empty, so a second Dispose does nothing.
  if (giveBack_ != nullptr && !array_.empty()) giveBack_(std::move(array_));
  array_ = {};
  giveBack_ = nullptr;
}

// The pool may hand out a longer array than asked for, so users carry the valid length separately,
// as Output and TryRecv do.
BufferOwner BufferOwner::FromSharedPool(size_t length) {
  return BufferOwner(Utility::ByteArrayPool::Shared().Rent(length), &ReturnToSharedPool);
}

// ---- KcpSegment ----

uint32_t KcpSegment::Load32(int at) const { return Read32(Header() + at); }
void KcpSegment::Store32(int at, uint32_t v) { Write32(Header() + at, v); }

// Header and data lie side by side in the block, the header already in wire order, so one copy
// writes the whole segment. Flush calls Reserve first, which keeps the -1 for a short buffer from
// happening there.
int KcpSegment::Encode(std::span<uint8_t> out) const {
  const size_t n = HeaderSize + size_t(len());
  if (out.size() < n) return -1;
  std::memcpy(out.data(), Header(), n);
  return static_cast<int>(n);
}

size_t KcpSegment::CreatedCount() { return segmentsCreated.load(); }

// s must not be in a list: its links are overwritten.
void KcpSegmentList::PushBack(KcpSegment* s) {
  s->next_ = nullptr;
  s->prev_ = tail;
  if (tail != nullptr) {
    tail->next_ = s;
  } else {
    head = s;
  }
  tail = s;
  ++count;
}

// A null at puts s in front. Input relies on this when a segment is older than everything in
// rcv_buf_.
void KcpSegmentList::InsertAfter(KcpSegment* at, KcpSegment* s) {
  if (at == nullptr) {
    s->prev_ = nullptr;
    s->next_ = head;
    if (head != nullptr) {
      head->prev_ = s;
    } else {
      tail = s;
    }
    head = s;
  } else {
    s->prev_ = at;
    s->next_ = at->next_;
    if (at->next_ != nullptr) {
      at->next_->prev_ = s;
    } else {
      tail = s;
    }
    at->next_ = s;
  }
  ++count;
}

// Only unlinks: s must belong to this list, and the caller owns it afterwards. Its links are
// cleared, so a loop must not step on from it.
void KcpSegmentList::Remove(KcpSegment* s) {
  if (s->prev_ != nullptr) {
    s->prev_->next_ = s->next_;
  } else {
    head = s->next_;
  }
  if (s->next_ != nullptr) {
    s->next_->prev_ = s->prev_;
  } else {
    tail = s->prev_;
  }
  s->prev_ = s->next_ = nullptr;
  --count;
}

KcpSegment* KcpSegmentList::PopFront() {
  KcpSegment* s = head;
  if (s != nullptr) Remove(s);
  return s;
}

// ---- KcpCore ----

// Holds the engine's lock for one call. The outermost call on the holding thread completes a
// disposal that a callback asked for meanwhile.
class KcpCore::Call {
 public:
  explicit Call(KcpCore& k) : k_(k) {
    k_.lock_.lock();
    // depth_ changes only while the lock is held; it tells Dispose whether a call is still running
    // further up the stack.
    ++k_.depth_;
  }
  ~Call() {
    if (--k_.depth_ == 0 && k_.disposing_.load() && !k_.disposed_.load()) {
      k_.FreeAll();
      k_.disposed_.store(true);
    }
    k_.lock_.unlock();
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

 private:
  KcpCore& k_;
};

KcpCore::KcpCore(uint32_t conv_, IKcpCallback* callback)
    : conv(conv_),
      mtu(IKCP_MTU_DEF),
      mss(IKCP_MTU_DEF - IKCP_OVERHEAD),
      ssthresh(IKCP_THRESH_INIT),
      rx_rto(IKCP_RTO_DEF),
      rx_minrto(IKCP_RTO_MIN),
      snd_wnd(IKCP_WND_SND),
      rcv_wnd(IKCP_WND_RCV),
      rmt_wnd(IKCP_WND_RCV),
      interval(IKCP_INTERVAL),
      ts_flush(IKCP_INTERVAL),
      dead_link(IKCP_DEADLINK),
      callback_(callback) {
  // callback_ is already set, so RentBuffer is called before the constructor returns and the
  // callback must be able to answer by then.
  buffer_ = Rent(mtu);
}

KcpCore::~KcpCore() { FreeAll(); }

// Called after the lock is taken, under which disposed_ is set. A disposal still in progress gives
// an error code instead of this exception.
void KcpCore::ThrowIfDisposed() const {
  if (disposed_.load()) throw ObjectDisposedError("Kcp [conv:" + std::to_string(conv) + "]");
}

// Looks only at the head of the free list; if that block is too small, a new one is allocated. The
// header comes back zeroed, the data bytes do not.
KcpSegment* KcpCore::TakeSegment(uint32_t size) {
  KcpSegment* s = free_;
  if (s != nullptr && s->capacity_ >= size) {
    free_ = s->next_;
    --freeCount_;
    s->next_ = nullptr;
  } else {
    // At least mss even for a short message, so that GiveSegment can keep the block for any later
    // segment: with an mss of 1000, 10 bytes still get a capacity of 1000.
    const uint32_t capacity = std::max(size, mss);
    // Object, header and data share one raw allocation, which is why segments are freed by an
    // explicit destructor call and operator delete.
    void* block = ::operator new(sizeof(KcpSegment) + KcpSegment::HeaderSize + capacity);
    s = new (block) KcpSegment();
    s->capacity_ = capacity;
    segmentsCreated.fetch_add(1, std::memory_order_relaxed);
  }
  s->resendts_ = s->rto_ = s->fastack_ = s->xmit_ = 0;
  s->assembled_ = false;
  std::memset(s->Header(), 0, KcpSegment::HeaderSize);
  return s;
}

void KcpCore::GiveSegment(KcpSegment* s) {
  // Only blocks of the current segment size are kept, and only so many.
  if (s->capacity_ == mss && freeCount_ < MaxFreeSegments) {
    // s must already be out of its queue, since the free list reuses its links.
    s->prev_ = nullptr;
    s->next_ = free_;
    free_ = s;
    ++freeCount_;
    return;
  }
  s->~KcpSegment();
  ::operator delete(s);
}

// May run twice, at disposal and again in the destructor; the second run finds every list empty.
void KcpCore::FreeAll() {
  acklist_ = {};
  buffer_.Dispose();
  auto freeList = [](KcpSegmentList& list) {
    while (KcpSegment* s = list.PopFront()) {
      s->~KcpSegment();
      ::operator delete(s);
    }
  };
  freeList(snd_queue_);
  freeList(snd_buf_);
  PublishWaitSnd();
  freeList(rcv_buf_);
  freeList(rcv_queue_);
  rcv_ends_.store(0);
  assembly_.Dispose();
  assembledBytes_ = 0;
  assembling_ = false;
  while (KcpSegment* s = free_) {
    free_ = s->next_;
    s->~KcpSegment();
    ::operator delete(s);
  }
  freeCount_ = 0;
}

// Falls back to a plain array when there is no callback or it returns an empty owner, and throws
// when the rented one is too short. The callback may dispose the engine here; the queues stay
// allocated until the outermost call ends, so the caller can still return in order.
BufferOwner KcpCore::Rent(uint32_t length) {
  BufferOwner b = callback_ != nullptr ? callback_->RentBuffer(static_cast<int>(length)) : BufferOwner();
  if (!b) return BufferOwner(std::vector<uint8_t>(length));
  if (b.Memory().size() < length)
    throw std::invalid_argument(
        "RentBuffer 指定的委托不符合标准，返回的BufferOwner.Memory.Length 小于 needSize");
  return b;
}

uint16_t KcpCore::WndUnused() const {
  // Tested first because the unsigned subtraction below would wrap. The result is capped to the 16
  // bits of the header field.
  if (rcv_queue_.count >= rcv_wnd) return 0;
  return static_cast<uint16_t>(std::min<uint32_t>(rcv_wnd - rcv_queue_.count, 65535));
}

// ---- sending ----

int KcpCore::Send(std::span<const uint8_t> buffer) {
  // -4 while a disposal is under way, without waiting for the lock; once it is complete,
  // ThrowIfDisposed throws instead.
  if (disposing_.load() && !disposed_.load()) return -4;
  Call call(*this);
  ThrowIfDisposed();
  if (disposing_.load()) return -4;
  if (buffer.empty()) return -1;
  // Rounds up: with an mss of 1000, 2500 bytes make 3 segments of 1000, 1000 and 500.
  const size_t count = (buffer.size() + mss - 1) / mss;
  // A receiver holds back a message until all its fragments are queued, and its window may be no
  // larger than this. Refusing before the loop leaves nothing half queued.
  if (count > IKCP_WND_RCV) return -2;
  const uint8_t* p = buffer.data();
  size_t left = buffer.size();
  for (size_t i = 0; i < count; ++i) {
    const uint32_t size = static_cast<uint32_t>(std::min<size_t>(left, mss));
    KcpSegment* seg = TakeSegment(size);
    std::memcpy(seg->Header() + KcpSegment::HeaderSize, p, size);
    seg->len(size);
    // Counts down to 0 (2, 1, 0 for three fragments), so the receiver knows the end of a message
    // by frg 0.
    seg->frg(static_cast<uint8_t>(count - i - 1));
    snd_queue_.PushBack(seg);
    p += size;
    left -= size;
  }
  PublishWaitSnd();
  return 0;
}

// ---- input ----

void KcpCore::UpdateAck(int32_t rtt) {
  // Takes a round trip in milliseconds, not negative. With an interval of 20, a first sample of
  // 100 gives srtt 100, variation 50 and a time-out of 100 + 200 = 300; a second of 180 gives
  // variation (150 + 80) / 4 = 57, srtt 110 and a time-out of 110 + 228 = 338, before the clamp.
  const uint32_t r = static_cast<uint32_t>(rtt);
  if (rx_srtt == 0) {
    rx_srtt = r;
    rx_rttval = r / 2;
  } else {
    const uint32_t delta = r > rx_srtt ? r - rx_srtt : rx_srtt - r;
    rx_rttval = (3 * rx_rttval + delta) / 4;
    rx_srtt = (7 * rx_srtt + r) / 8;
    // 0 stands for no sample yet, so a later average must not fall back to it.
    if (rx_srtt < 1) rx_srtt = 1;
  }
  const uint64_t rto = uint64_t(rx_srtt) + std::max<uint64_t>(interval, 4 * uint64_t(rx_rttval));
  rx_rto = static_cast<uint32_t>(std::clamp<uint64_t>(rto, rx_minrto, IKCP_RTO_MAX));
}

// snd_una is the oldest number not acknowledged, or snd_nxt with nothing in flight. The head is
// the oldest because Flush appends in rising order.
void KcpCore::ShrinkBuf() { snd_una = snd_buf_.empty() ? snd_nxt : snd_buf_.head->sn(); }

void KcpCore::ParseAck(uint32_t sn) {
  // Ignores numbers already settled or never sent. A repeated acknowledgement inside the range
  // finds no segment and changes nothing.
  if (Diff(sn, snd_una) < 0 || Diff(sn, snd_nxt) >= 0) return;
  for (KcpSegment* seg = snd_buf_.head; seg != nullptr; seg = seg->next_) {
    if (seg->sn() == sn) {
      snd_buf_.Remove(seg);
      GiveSegment(seg);
      PublishWaitSnd();
      return;
    }
    if (Diff(sn, seg->sn()) < 0) return;
  }
}

void KcpCore::ParseUna(uint32_t una) {
  // una is the next number the peer expects, so all before it have arrived: with 5 to 8 in flight,
  // una 8 drops 5, 6 and 7.
  if (snd_buf_.empty() || Diff(una, snd_buf_.head->sn()) <= 0) return;
  while (!snd_buf_.empty() && Diff(una, snd_buf_.head->sn()) > 0) GiveSegment(snd_buf_.PopFront());
  PublishWaitSnd();
}

// Input calls this once per datagram with the highest acknowledged number, so several
// acknowledgements in one datagram count as one overtaking. Flush resends a segment when its count
// reaches fastresend.
void KcpCore::ParseFastack(uint32_t sn) {
  if (Diff(sn, snd_una) < 0 || Diff(sn, snd_nxt) >= 0) return;
  for (KcpSegment* seg = snd_buf_.head; seg != nullptr; seg = seg->next_) {
    if (Diff(sn, seg->sn()) <= 0) break;
    ++seg->fastack_;
  }
}

// Copies the fragment behind the earlier ones of its message, so that TryRecv can hand over the
// buffer without another copy. False means that renting disposed the engine; the segment is then
// unchanged and still the caller's.
bool KcpCore::Assemble(KcpSegment* seg, const uint8_t* data) {
  const uint32_t len = seg->len();
  if (rcv_queue_.empty()) {
    // The first fragment tells how many follow; a message of more fragments than the window
    // never completes, so that bounds the buffer. A peer's longer segments grow it below.
    const uint64_t fragments = std::min<uint64_t>(uint64_t(seg->frg()) + 1, rcv_wnd);
    // A first fragment with frg 2 and an mss of 1000 rents 3000 bytes.
    BufferOwner fresh = Rent(uint32_t(std::max<uint64_t>(len, fragments * mss)));
    if (disposing_.load()) return false;
    assembly_ = std::move(fresh);
    assembledBytes_ = 0;
    assembling_ = true;
  } else if (assembly_.Memory().size() - assembledBytes_ < len) {
    // At least doubles, so a message of many long fragments is not copied again for each one.
    BufferOwner bigger = Rent(uint32_t(
        std::max<uint64_t>(uint64_t(assembledBytes_) + len, 2 * uint64_t(assembly_.Memory().size()))));
    if (disposing_.load()) return false;
    std::memcpy(bigger.Memory().data(), assembly_.Memory().data(), assembledBytes_);
    assembly_ = std::move(bigger);
  }
  if (len > 0) std::memcpy(assembly_.Memory().data() + assembledBytes_, data, len);
  assembledBytes_ += len;
  seg->assembled_ = true;
  return true;
}

// Takes over seg, which is in no list yet, so every failing path has to give it back here.
bool KcpCore::Enqueue(KcpSegment* seg, const uint8_t* data) {
  if (JoinsAssembly()) {
    bool ok = false;
    try {
      ok = Assemble(seg, data);
    } catch (...) {
      GiveSegment(seg);
      throw;
    }
    if (!ok) {
      GiveSegment(seg);
      return false;
    }
  } else {
    std::memcpy(seg->Header() + KcpSegment::HeaderSize, data, seg->len());
  }
  // rcv_ends_ counts the last fragments in rcv_queue_, that is, the whole messages waiting. Each
  // push and pop of a frg 0 segment must keep it exact, or readers miss messages.
  if (seg->frg() == 0) ++rcv_ends_;
  rcv_queue_.PushBack(seg);
  ++rcv_nxt;
  return true;
}

// Moves the unbroken run from rcv_nxt on: with rcv_nxt 5 and 5, 6, 8 buffered, 5 and 6 move,
// rcv_nxt becomes 7 and 8 waits. False only when renting disposed the engine.
bool KcpCore::MoveToReceiveQueue() {
  while (!rcv_buf_.empty() && rcv_buf_.head->sn() == rcv_nxt && rcv_queue_.count < rcv_wnd) {
    KcpSegment* seg = rcv_buf_.head;
    // Before the removal, so that a failure leaves the segment owned by rcv_buf_.
    if (JoinsAssembly() && !Assemble(seg, seg->Header() + KcpSegment::HeaderSize)) return false;
    rcv_buf_.Remove(seg);
    if (seg->frg() == 0) ++rcv_ends_;
    rcv_queue_.PushBack(seg);
    ++rcv_nxt;
  }
  return true;
}

// Returns 0, -1 for a short datagram or another conv, -2 for a bad length, -3 for an unknown
// command, -4 when disposing. Segments ahead of a bad one keep their effect, and the work after
// the loop still runs for them.
int KcpCore::Input(std::span<const uint8_t> data) {
  if (disposing_.load() && !disposed_.load()) return -4;
  Call call(*this);
  ThrowIfDisposed();
  if (disposing_.load()) return -4;
  if (data.size() < IKCP_OVERHEAD) return -1;

  const uint32_t prev_una = snd_una;
  bool acked = false;
  uint32_t maxack = 0;
  int result = 0;
  size_t at = 0;
  while (data.size() - at >= IKCP_OVERHEAD) {
    const uint8_t* p = data.data() + at;
    const uint32_t c = Read32(p);
    const uint8_t cmd = p[4];
    const uint16_t wnd = static_cast<uint16_t>(p[6] | p[7] << 8);
    const uint32_t ts = Read32(p + 8);
    const uint32_t sn = Read32(p + 12);
    const uint32_t una = Read32(p + 16);
    const int32_t len = static_cast<int32_t>(Read32(p + 20));
    if (c != conv) {
      result = -1;
      break;
    }
    // Keeps at within the datagram, which the unsigned subtraction in the loop condition depends
    // on.
    if (len < 0 || size_t(len) > data.size() - at - IKCP_OVERHEAD) {
      result = -2;
      break;
    }
    if (cmd < IKCP_CMD_PUSH || cmd > IKCP_CMD_WINS) {
      result = -3;
      break;
    }
    // Each kind of segment carries the peer's window and una, so both are taken before the command
    // is looked at.
    rmt_wnd = wnd;
    ParseUna(una);
    ShrinkBuf();
    switch (cmd) {
      case IKCP_CMD_ACK:
        // ts is our own send time echoed back; one that lies ahead of the clock gives no usable
        // sample.
        if (Diff(current, ts) >= 0) UpdateAck(Diff(current, ts));
        ParseAck(sn);
        ShrinkBuf();
        if (!acked || Diff(sn, maxack) > 0) maxack = sn;
        acked = true;
        break;
      case IKCP_CMD_PUSH:
        // Inside the receive window only: anything further stores nothing and is not acknowledged.
        if (Diff(sn, rcv_nxt + rcv_wnd) < 0) {
          // Repeats are acknowledged too: the first acknowledgement may have been lost, and the
          // peer would go on resending.
          acklist_.emplace_back(sn, ts);
          if (Diff(sn, rcv_nxt) >= 0) {
            // Searches from the back, where a segment arriving in rising order belongs. With 7 and
            // 9 buffered, 8 stops at 7 and goes in behind it.
            KcpSegment* after = rcv_buf_.tail;
            bool repeat = false;
            for (; after != nullptr; after = after->prev_) {
              if (after->sn() == sn) {
                repeat = true;
                break;
              }
              if (Diff(sn, after->sn()) > 0) break;
            }
            if (!repeat) {
              KcpSegment* seg = TakeSegment(uint32_t(len));
              std::memcpy(seg->Header(), p, IKCP_OVERHEAD);
              if (sn == rcv_nxt && rcv_queue_.count < rcv_wnd) {
                // The next one in order goes straight to the receive queue.
                if (!Enqueue(seg, p + IKCP_OVERHEAD) || !MoveToReceiveQueue()) return -4;
              } else {
                std::memcpy(seg->Header() + IKCP_OVERHEAD, p + IKCP_OVERHEAD, size_t(len));
                rcv_buf_.InsertAfter(after, seg);
                if (!MoveToReceiveQueue()) return -4;
              }
            }
          }
        }
        break;
      case IKCP_CMD_WASK:
        probe |= IKCP_ASK_TELL;
        break;
      default:  // IKCP_CMD_WINS: the window was taken above
        break;
    }
    at += IKCP_OVERHEAD + size_t(len);
  }

  // Every segment in flight below the highest acknowledged one was overtaken once more.
  if (acked) ParseFastack(maxack);
  // The window grows at most once per datagram, and only if snd_una moved: by a whole segment
  // below ssthresh, by a fraction above it.
  if (Diff(snd_una, prev_una) > 0 && cwnd < rmt_wnd) {
    if (cwnd < ssthresh) {
      ++cwnd;
      incr += mss;
    } else {
      if (incr < mss) incr = mss;
      // incr collects bytes until they pay for one more segment: with mss 1000, cwnd 10 and incr
      // 10000 it gains 100 + 62, and cwnd becomes 11 once incr reaches 11000. The line above also
      // keeps the divisor from being 0.
      incr += (mss * mss) / incr + (mss / 16);
      if ((cwnd + 1) * mss <= incr) ++cwnd;
    }
    if (cwnd > rmt_wnd) {
      cwnd = rmt_wnd;
      incr = rmt_wnd * mss;
    }
  }
  return result;
}

// ---- receiving ----

int KcpCore::PeekSizeLocked(int* fragments) const {
  if (rcv_ends_.load(std::memory_order_relaxed) == 0) return -1;  // no last fragment: no whole message
  // Adds up the head message only. fragments is written only when a whole message is found; a size
  // of 0 is a valid empty message.
  int size = 0, n = 0;
  for (const KcpSegment* seg = rcv_queue_.head; seg != nullptr; seg = seg->next_) {
    size += static_cast<int>(seg->len());
    ++n;
    if (seg->frg() == 0) {
      if (fragments != nullptr) *fragments = n;
      return size;
    }
  }
  return -1;  // empty, or the last fragment is still missing
}

void KcpCore::TakeMessage(int fragments, uint8_t* out) {
  // Noted before anything is popped, since afterwards the queue no longer shows that the window
  // was full.
  const bool recover = rcv_queue_.count >= rcv_wnd;
  if (assembling_) {
    // The head message was assembled: its fragments hold no data of their own.
    if (out != nullptr) {
      std::memcpy(out, assembly_.Memory().data(), assembledBytes_);
      out += assembledBytes_;
    }
    assembly_.Dispose();
    assembledBytes_ = 0;
    assembling_ = false;
  }
  for (int i = 0; i < fragments; ++i) {
    KcpSegment* seg = rcv_queue_.PopFront();
    if (seg->frg() == 0) --rcv_ends_;
    if (out != nullptr && !seg->assembled_) {
      std::memcpy(out, seg->Header() + KcpSegment::HeaderSize, seg->len());
      out += seg->len();
    }
    GiveSegment(seg);
  }
  if (!MoveToReceiveQueue()) return;
  // The peer saw a full window: tell it there is room again.
  if (recover && rcv_queue_.count < rcv_wnd) probe |= IKCP_ASK_TELL;
}

// Gives a positive size or -1, never 0. fragments must not be null, as it is read to drop an empty
// message.
int KcpCore::NextMessage(int* fragments) {
  for (;;) {
    const int size = PeekSizeLocked(fragments);
    if (size != 0) return size;
    // An empty message would stop every reader that ends at a size of 0; it carries nothing.
    TakeMessage(*fragments, nullptr);
  }
}

std::pair<BufferOwner, int> KcpCore::TryRecv() {
  // The channel asks after every datagram; most of the time no message is whole yet.
  if (rcv_ends_.load(std::memory_order_acquire) == 0 && !disposing_.load()) return {BufferOwner(), -1};
  // The unlocked exit above also tests disposing_: FreeAll zeroes rcv_ends_, so a disposed engine
  // would otherwise look merely empty instead of throwing.
  Call call(*this);
  ThrowIfDisposed();
  if (disposing_.load()) return {BufferOwner(), -1};
  int fragments = 0;
  const int size = NextMessage(&fragments);
  if (size < 0) return {BufferOwner(), -1};
  if (assembling_) {
    // Moved out and the state reset before TakeMessage, which would dispose the buffer, and which
    // may start assembling the next message when it refills the queue.
    BufferOwner out = std::move(assembly_);
    assembledBytes_ = 0;
    assembling_ = false;
    TakeMessage(fragments, nullptr);
    return {std::move(out), size};
  }
  // Rented before the message is taken, so it stays queued if renting throws.
  BufferOwner out = Rent(uint32_t(size));
  if (disposing_.load()) return {BufferOwner(), -1};
  TakeMessage(fragments, out.Memory().data());
  return {std::move(out), size};
}

int KcpCore::Recv(std::span<uint8_t> buffer) {
  Call call(*this);
  ThrowIfDisposed();
  if (disposing_.load()) return -1;
  int fragments = 0;
  const int size = NextMessage(&fragments);
  // -1 when nothing is queued, -2 when only part of a message is. The -3 below leaves the message
  // in place for a larger buffer.
  if (size < 0) return rcv_queue_.empty() ? -1 : -2;
  if (size_t(size) > buffer.size()) return -3;
  TakeMessage(fragments, buffer.data());
  return size;
}

int KcpCore::PeekSize() {
  Call call(*this);
  ThrowIfDisposed();
  if (disposing_.load()) return -1;
  // Unlike Recv and TryRecv this does not skip empty messages, so it can return 0.
  return PeekSizeLocked(nullptr);
}

// Reads a published count without the lock, so it never waits for a running call but may be
// slightly behind it.
int KcpCore::WaitSnd() { return waitSnd_.load(std::memory_order_acquire); }

int KcpCore::BufferNeedSize() {
  Call call(*this);
  return static_cast<int>(mtu);
}

// ---- output ----

bool KcpCore::Emit(uint32_t& offset) {
  if (offset == 0) return true;
  // The callback gets ownership of the buffer, so a new one is rented for the next datagram. On
  // false the engine is being disposed and the caller must return at once.
  BufferOwner out = std::move(buffer_);
  const int n = static_cast<int>(offset);
  offset = 0;
  if (callback_ != nullptr) callback_->Output(std::move(out), n);
  if (disposing_.load()) return false;
  buffer_ = Rent(mtu);
  return !disposing_.load();
}

bool KcpCore::Reserve(uint32_t& offset, uint32_t need) {
  // With an mtu of 1024 and 1008 bytes written, another 24 would make 1032, so the 1008 go out
  // first and the header starts at offset 0.
  if (offset + need > mtu && !Emit(offset)) return false;
  if (buffer_.Memory().size() < size_t(offset) + need) {
    // Only a segment larger than the MTU (queued before the MTU shrank) gets here.
    if (!Emit(offset)) return false;
    if (buffer_.Memory().size() < need) buffer_ = Rent(need);
  }
  return !disposing_.load();
}

void KcpCore::Flush() {
  if (updated == 0) return;
  if (acklist_.empty() && probe == 0 && rmt_wnd != 0 && snd_queue_.empty() && snd_buf_.empty()) {
    // Nothing to send: only what the full pass below would change.
    ts_probe = 0;
    probe_wait = 0;
    if (cwnd < 1) {
      cwnd = 1;
      incr = mss;
    }
    return;
  }
  // One time stamp and one window value serve the whole pass.
  const uint32_t now = current;
  const uint16_t wnd = WndUnused();
  uint32_t offset = 0;

  for (const auto& [sn, ts] : acklist_) {
    if (!Reserve(offset, IKCP_OVERHEAD)) return;
    WriteControl(buffer_.Memory().data() + offset, conv, IKCP_CMD_ACK, wnd, ts, sn, rcv_nxt);
    offset += IKCP_OVERHEAD;
  }
  acklist_.clear();

  // While the peer's window is closed, ask for it after a wait that grows by half each time.
  if (rmt_wnd == 0) {
    if (probe_wait == 0) {
      probe_wait = IKCP_PROBE_INIT;
      ts_probe = now + probe_wait;
    } else if (Diff(now, ts_probe) >= 0) {
      if (probe_wait < IKCP_PROBE_INIT) probe_wait = IKCP_PROBE_INIT;
      probe_wait += probe_wait / 2;
      if (probe_wait > IKCP_PROBE_LIMIT) probe_wait = IKCP_PROBE_LIMIT;
      ts_probe = now + probe_wait;
      probe |= IKCP_ASK_SEND;
    }
  } else {
    ts_probe = 0;
    probe_wait = 0;
  }
  for (const auto& [ask, cmd] :
       {std::pair{IKCP_ASK_SEND, IKCP_CMD_WASK}, std::pair{IKCP_ASK_TELL, IKCP_CMD_WINS}}) {
    if ((probe & ask) == 0) continue;
    if (!Reserve(offset, IKCP_OVERHEAD)) return;
    WriteControl(buffer_.Memory().data() + offset, conv, cmd, wnd, 0, 0, rcv_nxt);
    offset += IKCP_OVERHEAD;
  }
  probe = 0;

  uint32_t limit = std::min(snd_wnd, rmt_wnd);
  if (nocwnd == 0) limit = std::min(cwnd, limit);
  // With snd_una 10, a limit of 4 and snd_nxt 12, segments 12 and 13 go out and the rest wait in
  // snd_queue_.
  while (Diff(snd_nxt, snd_una + limit) < 0 && !snd_queue_.empty()) {
    KcpSegment* seg = snd_queue_.PopFront();
    seg->conv(conv);
    seg->cmd(IKCP_CMD_PUSH);
    seg->wnd(wnd);
    seg->ts(now);
    // Numbers are given here and not in Send, so they run without gaps in the order of sending.
    seg->sn(snd_nxt++);
    seg->una(rcv_nxt);
    seg->resendts_ = now;
    seg->rto_ = rx_rto;
    seg->fastack_ = 0;
    // 0 marks a segment as never sent; the loop below then sends it in this same pass.
    seg->xmit_ = 0;
    snd_buf_.PushBack(seg);
  }

  // With fast resend off, the threshold is a count that is not reached in practice.
  const uint32_t resent = fastresend > 0 ? uint32_t(fastresend) : 0xFFFFFFFFu;
  const uint32_t rtomin = nodelay == 0 ? rx_rto >> 3 : 0;
  bool lost = false;
  bool change = false;
  for (KcpSegment* seg = snd_buf_.head; seg != nullptr; seg = seg->next_) {
    bool needsend = false;
    if (seg->xmit_ == 0) {
      needsend = true;
      seg->xmit_ = 1;
      seg->rto_ = rx_rto;
      seg->resendts_ = now + seg->rto_ + rtomin;
    } else if (Diff(now, seg->resendts_) >= 0) {
      needsend = true;
      ++seg->xmit_;
      ++xmit;
      // Each time-out lengthens the next wait: with rx_rto at 200, it goes 200, 300, 400 under
      // nodelay and 200, 400, 600 without it. A fast resend keeps the wait as it is.
      seg->rto_ += nodelay == 0 ? rx_rto : rx_rto / 2;
      seg->resendts_ = now + seg->rto_;
      lost = true;
    } else if (seg->fastack_ >= resent) {
      needsend = true;
      ++seg->xmit_;
      ++xmit;
      seg->fastack_ = 0;
      seg->resendts_ = now + seg->rto_;
      change = true;
    }
    if (!needsend) continue;
    // Stamped afresh on each sending, so the echoed ts measures this copy and not the first one.
    seg->ts(now);
    seg->wnd(wnd);
    seg->una(rcv_nxt);
    const uint32_t need = IKCP_OVERHEAD + seg->len();
    if (!Reserve(offset, need)) return;
    offset += uint32_t(seg->Encode(buffer_.Memory().subspan(offset)));
    if (seg->xmit_ >= dead_link) state = -1;
  }
  if (!Emit(offset)) return;

  if (change) {
    const uint32_t inflight = snd_nxt - snd_una;
    ssthresh = std::max(inflight / 2, IKCP_THRESH_MIN);
    // With 20 in flight and a threshold of 2, ssthresh becomes 10 and cwnd 12, if the minimum
    // allows 10.
    cwnd = ssthresh + resent;
    incr = cwnd * mss;
  }
  // Comes after the fast-resend case so that a time-out wins: the window falls to a single
  // segment.
  if (lost) {
    ssthresh = std::max(cwnd / 2, IKCP_THRESH_MIN);
    cwnd = 1;
    incr = mss;
  }
  if (cwnd < 1) {
    cwnd = 1;
    incr = mss;
  }
}

// ---- clock ----

void KcpCore::Update(std::chrono::system_clock::time_point time) {
  Call call(*this);
  ThrowIfDisposed();
  if (disposing_.load()) return;
  current = Clock32(time);
  if (updated == 0) {
    updated = 1;
    ts_flush = current;
  }
  int32_t slap = Diff(current, ts_flush);
  // The clock jumped by ten seconds or more either way: the schedule restarts here, with a flush
  // at once.
  if (slap >= 10000 || slap <= -10000) {
    ts_flush = current;
    slap = 0;
  }
  if (slap >= 0) {
    ts_flush += interval;
    // Skips missed turns instead of catching up. With an interval of 20 and a flush due at 100,
    // time 105 sets the next to 120, while time 130 sets it to 150.
    if (Diff(current, ts_flush) >= 0) ts_flush = current + interval;
    Flush();
  }
}

// Leaves ts_flush alone, so the regular schedule goes on as before.
void KcpCore::FlushNow(std::chrono::system_clock::time_point time) {
  Call call(*this);
  ThrowIfDisposed();
  if (disposing_.load() || updated == 0) return;
  current = Clock32(time);
  Flush();
}

// Gives the earliest of the next flush, the next resend and one interval from now; time itself
// means at once. At 100, with a flush due at 115 and a resend at 108, it returns time plus 8 ms.
std::chrono::system_clock::time_point KcpCore::Check(std::chrono::system_clock::time_point time) {
  Call call(*this);
  ThrowIfDisposed();
  if (disposing_.load() || updated == 0) return time;
  const uint32_t now = Clock32(time);
  uint32_t flushAt = ts_flush;
  if (Diff(now, flushAt) >= 10000 || Diff(now, flushAt) <= -10000) flushAt = now;
  if (Diff(now, flushAt) >= 0) return time;
  int32_t minimal = Diff(flushAt, now);
  for (const KcpSegment* seg = snd_buf_.head; seg != nullptr; seg = seg->next_) {
    const int32_t d = Diff(seg->resendts_, now);
    if (d <= 0) return time;
    minimal = std::min(minimal, d);
  }
  minimal = std::min(minimal, static_cast<int32_t>(interval));
  return time + std::chrono::milliseconds(minimal);
}

// ---- settings ----

int KcpCore::Interval(int value) {
  Call call(*this);
  interval = static_cast<uint32_t>(std::clamp(value, 0, 5000));
  return 0;
}

// A negative resend or nc, or a nodelay_ of 0 or less, leaves that setting as it is; the interval
// is always set, clamped to 0 to 5000 ms.
int KcpCore::NoDelay(int nodelay_, int interval_, int resend, int nc) {
  Call call(*this);
  if (nodelay_ > 0) {
    nodelay = static_cast<uint32_t>(nodelay_);
    rx_minrto = IKCP_RTO_NDL;
  }
  interval = static_cast<uint32_t>(std::clamp(interval_, 0, 5000));
  if (resend >= 0) fastresend = resend;
  if (nc >= 0) nocwnd = nc;
  return 0;
}

int KcpCore::SetMtu(int value) {
  Call call(*this);
  if (value < 50) return -1;
  BufferOwner fresh;
  try {
    // Rented before mtu and mss change, so a failure leaves the old settings whole. Segments
    // already queued keep their size, which Reserve allows for.
    fresh = Rent(uint32_t(value));
  } catch (const std::bad_alloc&) {
    return -2;
  }
  mtu = uint32_t(value);
  mss = mtu - IKCP_OVERHEAD;
  buffer_ = std::move(fresh);
  return 0;
}

int KcpCore::WndSize(int sndwnd, int rcvwnd) {
  Call call(*this);
  if (sndwnd > 0) snd_wnd = uint32_t(sndwnd);
  // Not below IKCP_WND_RCV, the most fragments Send allows a message; a smaller window could never
  // complete one.
  if (rcvwnd > 0) rcv_wnd = std::max(uint32_t(rcvwnd), IKCP_WND_RCV);
  return 0;
}

void KcpCore::Dispose() {
  // Set before waiting for the lock, so a call running on another thread can stop at its next
  // check.
  disposing_.store(true);
  std::lock_guard lock(lock_);
  if (disposed_.load()) return;
  callback_ = nullptr;
  if (depth_ > 0) return;  // called from a callback: the running call completes the disposal
  FreeAll();
  disposed_.store(true);
}

// Flushes every 20 ms, resends after two overtakings and ignores the congestion window. The mtu of
// 1024 leaves an mss of 1000 and does not include the 5 bytes a MSG datagram puts in front.
void ApplyChannelSettings(KcpCore& kcp) {
  kcp.NoDelay(1, 20, 2, 1);
  kcp.WndSize(64, 64);
  kcp.SetMtu(1024);
}

}  // namespace Assets::Transport::Kcp
