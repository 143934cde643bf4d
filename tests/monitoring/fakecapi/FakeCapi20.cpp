// A stand-in for libcapi20 in tests: the CAPI calls of the trace, plus control calls
// ("fakecapi_*") through which a test sets the answers, reads what was sent and feeds messages.
// Messages travel through a pipe whose read end is the application's descriptor; each one is
// written as a 16-bit length followed by the message, the format of the trace's dump file.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Imitates the CAPI library for one application at a time. A process-wide state holds the answers
// a test has set, the messages sent and a pipe: the test writes frames into one end, and
// capi20_get_message takes them out of the other, whose descriptor the application also gets.
// fakecapi_reset has to run before anything is fed or read, because it creates the pipe. Only the
// latest registered number is kept, and receiving and the descriptor work for that number alone.
struct Fake {
    unsigned installed = 0;
    std::string manufacturer = "AVM Berlin";
    unsigned registerResult = 0;
    unsigned putResult = 0;
    unsigned readFailure = 0;
    unsigned nextApplId = 1;
    unsigned registered = 0;
    unsigned registerArgs[3] = {0, 0, 0};
    std::vector<std::vector<unsigned char>> puts;
    std::vector<unsigned> released;
    int pipe[2] = {-1, -1};
    // Received messages are handed out as a pointer into this buffer, so the next receive
    // overwrites the previous message. The largest 16-bit length, 65535, fits.
    unsigned char message[65536 + 2] = {};
};

Fake& fake() {
    static Fake f;
    return f;
}

// Setting both ends to -1 makes a repeated call harmless, and lets the reset run before a pipe
// exists.
void closePipe() {
    for (int& fd : fake().pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

// Repeats short reads until n bytes have arrived. End of file and errors, EAGAIN included, give
// false, and the bytes read up to then are gone from the pipe.
bool readAll(int fd, unsigned char* to, std::size_t n) {
    while (n > 0) {
        const ssize_t got = ::read(fd, to, n);
        if (got <= 0) return false;
        to += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

extern "C" {

// ---- CAPI ------------------------------------------------------------------------------------

unsigned capi20_isinstalled(void) { return fake().installed; }

unsigned char* capi20_get_manufacturer(unsigned, unsigned char* buf) {
    std::snprintf(reinterpret_cast<char*>(buf), 64, "%s", fake().manufacturer.c_str());
    return buf;
}

unsigned capi20_register(unsigned maxLogical, unsigned maxBlocks, unsigned maxLen, unsigned* applId) {
    Fake& f = fake();
    f.registerArgs[0] = maxLogical;
    f.registerArgs[1] = maxBlocks;
    f.registerArgs[2] = maxLen;
    // The arguments are recorded before the refusal, so a test can check them for a failed
    // registration too; applId is left untouched then.
    if (f.registerResult != 0) return f.registerResult;
    *applId = f.nextApplId++;
    f.registered = *applId;
    return 0;
}

unsigned capi20_release(unsigned applId) {
    fake().released.push_back(applId);
    if (fake().registered == applId) fake().registered = 0;
    return 0;
}

unsigned capi20_put_message(unsigned, unsigned char* msg) {
    // The first two bytes of a message are its total length, low byte first: 0x0C 0x00 means 12
    // bytes, those two included.
    const unsigned len = msg[0] | (msg[1] << 8);
    fake().puts.emplace_back(msg, msg + len);
    return fake().putResult;
}

unsigned capi20_get_message(unsigned applId, unsigned char** buf) {
    Fake& f = fake();
    if (f.registered != applId) return 0x1101;
    if (f.readFailure != 0) return f.readFailure;
    unsigned char head[2];
    const ssize_t got = ::read(f.pipe[0], head, 2);
    // The read end does not block, so an empty pipe fails with EAGAIN and counts as no message
    // waiting.
    if (got <= 0) return 0x1104;
    if (got != 2 && !readAll(f.pipe[0], head + 1, 1)) return 0x1108;
    const std::size_t len = head[0] | (head[1] << 8);
    ::fcntl(f.pipe[0], F_SETFL, 0);
    // Blocking mode is on for the body, so a message still being written is waited for instead of
    // being cut off.
    const bool ok = readAll(f.pipe[0], f.message, len);
    ::fcntl(f.pipe[0], F_SETFL, O_NONBLOCK);
    if (!ok) return 0x1108;
    *buf = f.message;
    return 0;
}

int capi20_fileno(unsigned applId) { return fake().registered == applId ? fake().pipe[0] : -1; }

// ---- control ---------------------------------------------------------------------------------

void fakecapi_reset(void) {
    Fake& f = fake();
    closePipe();
    f.installed = 0;
    f.manufacturer = "AVM Berlin";
    f.registerResult = f.putResult = f.readFailure = 0;
    f.nextApplId = 1; // each test sees the numbers a fresh CAPI would hand out
    f.registered = 0;
    f.puts.clear();
    f.released.clear();
    // The write end stays blocking: feeding more than the pipe can hold waits until something
    // reads.
    if (::pipe2(f.pipe, O_CLOEXEC) == 0) ::fcntl(f.pipe[0], F_SETFL, O_NONBLOCK);
}

void fakecapi_set_installed(unsigned rc) { fake().installed = rc; }
void fakecapi_set_manufacturer(const char* text) { fake().manufacturer = text; }
void fakecapi_set_register_result(unsigned rc) { fake().registerResult = rc; }
void fakecapi_set_put_result(unsigned rc) { fake().putResult = rc; }
void fakecapi_fail_reads(unsigned rc) { fake().readFailure = rc; }
unsigned fakecapi_register_arg(int i) { return fake().registerArgs[i]; }
unsigned fakecapi_registered(void) { return fake().registered; }

unsigned fakecapi_put_count(void) { return static_cast<unsigned>(fake().puts.size()); }
unsigned fakecapi_put_message(unsigned i, unsigned char* out, unsigned max) {
    const auto& m = fake().puts.at(i);
    const unsigned n = static_cast<unsigned>(m.size()) < max ? static_cast<unsigned>(m.size()) : max;
    std::memcpy(out, m.data(), n);
    // The full length is returned even when the copy was cut: 20 bytes with max 8 copies 8 and
    // returns 20.
    return static_cast<unsigned>(m.size());
}
unsigned fakecapi_release_count(void) { return static_cast<unsigned>(fake().released.size()); }

// Writes frames (16-bit length + message, as in the dump file) for the application to read.
int fakecapi_feed(const unsigned char* bytes, unsigned n) {
    return ::write(fake().pipe[1], bytes, n) == static_cast<ssize_t>(n) ? 0 : -1;
}

int fakecapi_replay_file(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return -1;
    std::vector<unsigned char> bytes;
    unsigned char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    return fakecapi_feed(bytes.data(), static_cast<unsigned>(bytes.size()));
}

// Counts unread bytes, length prefixes included: one waiting 12-byte message gives 14.
unsigned fakecapi_pending(void) {
    int n = 0;
    return ::ioctl(fake().pipe[0], FIONREAD, &n) == 0 ? static_cast<unsigned>(n) : 0;
}

} // extern "C"
