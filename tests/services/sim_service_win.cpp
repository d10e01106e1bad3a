// The simulated engine service's listener on Windows: the named pipe
// \\.\pipe\rovidurevozadivo, written against the pipe calls directly. A
// client opens an inbound instance and sends one message: its mode (four
// bytes) and the terminated name of a receive pipe of its own, which the
// service opens for writing; the client id goes back on it, and so does
// everything else. Each write is one message.
//
// Only the service thread waits on an instance's event, so only it closes
// instances: a connection dropped from another thread loses its reply pipe at
// once (the client sees its receive pipe break) and its instance at the next
// turn of the service thread.
#include "sim_service.h"

#include <windows.h>

#include <cstring>
#include <map>
#include <string>

namespace {

const char kPipe[] = "\\\\.\\pipe\\rovidurevozadivo";
const DWORD kReadSize = 65536;

struct channel_t {
    HANDLE in = nullptr;     // this side's inbound instance
    HANDLE reply = nullptr;  // the client's receive pipe
    HANDLE event = nullptr;
    OVERLAPPED overlapped{};
    std::vector<uint8_t> chunk = std::vector<uint8_t>(kReadSize);
    std::vector<uint8_t> message;  // a message read in parts so far
    bool reading = false;
    bool closing = false;
};

// Starts the read of the next piece; false when the pipe is broken.
bool post_read(channel_t& ch) {
    std::memset(&ch.overlapped, 0, sizeof ch.overlapped);
    ch.overlapped.hEvent = ch.event;
    ResetEvent(ch.event);
    if (!ReadFile(ch.in, ch.chunk.data(), kReadSize, nullptr, &ch.overlapped) && GetLastError() != ERROR_IO_PENDING &&
        GetLastError() != ERROR_MORE_DATA) {
        return false;
    }
    ch.reading = true;
    return true;
}

void close_handle(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = nullptr;
}

}  // namespace

struct sim_service::endpoint {
    HANDLE wake = nullptr;
    HANDLE accept_event = nullptr;
    HANDLE pending = nullptr;  // the instance waiting for a client
    OVERLAPPED accept_overlapped{};
    bool first = true;
    std::map<int, channel_t*> channels;
    int next_channel = 1;

    // A new instance waiting for the next client; the first one claims the
    // name, so a second service of the same name fails to start.
    bool arm() {
        DWORD mode = PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED;
        if (first) mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
        pending = CreateNamedPipeA(kPipe, mode, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                   PIPE_UNLIMITED_INSTANCES, 0, kReadSize, 0, nullptr);
        if (pending == INVALID_HANDLE_VALUE) {
            pending = nullptr;
            return false;
        }
        first = false;
        std::memset(&accept_overlapped, 0, sizeof accept_overlapped);
        accept_overlapped.hEvent = accept_event;
        ResetEvent(accept_event);
        if (!ConnectNamedPipe(pending, &accept_overlapped)) {
            const DWORD failure = GetLastError();
            if (failure == ERROR_PIPE_CONNECTED) {
                SetEvent(accept_event);
            } else if (failure != ERROR_IO_PENDING) {
                close_handle(pending);
                return false;
            }
        }
        return true;
    }

    void destroy(int key) {
        auto found = channels.find(key);
        if (found == channels.end()) return;
        channel_t* ch = found->second;
        if (ch->reading) {
            DWORD unused = 0;
            CancelIoEx(ch->in, &ch->overlapped);
            GetOverlappedResult(ch->in, &ch->overlapped, &unused, TRUE);
        }
        DisconnectNamedPipe(ch->in);
        close_handle(ch->in);
        close_handle(ch->reply);
        close_handle(ch->event);
        delete ch;
        channels.erase(found);
    }
};

int32_t sim_service::own_process_id() { return (int32_t)GetCurrentProcessId(); }

bool sim_service::open_endpoint() {
    endpoint* e = new endpoint;
    endpoint_ = e;
    e->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    e->accept_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (e->wake == nullptr || e->accept_event == nullptr || !e->arm()) {
        close_endpoint();
        return false;
    }
    return true;
}

void sim_service::close_endpoint() {
    endpoint* e = endpoint_;
    if (e == nullptr) return;
    while (!e->channels.empty()) e->destroy(e->channels.begin()->first);
    if (e->pending != nullptr) {
        DWORD unused = 0;
        CancelIoEx(e->pending, &e->accept_overlapped);
        GetOverlappedResult(e->pending, &e->accept_overlapped, &unused, TRUE);
        close_handle(e->pending);
    }
    close_handle(e->accept_event);
    close_handle(e->wake);
    delete e;
    endpoint_ = nullptr;
}

void sim_service::wake() { SetEvent(endpoint_->wake); }

void sim_service::write_all(int key, const std::vector<uint8_t>& bytes) {
    auto found = endpoint_->channels.find(key);
    if (found == endpoint_->channels.end() || found->second->reply == nullptr) return;
    DWORD written = 0;
    WriteFile(found->second->reply, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
}

void sim_service::close_channel(int key) {
    auto found = endpoint_->channels.find(key);
    if (found == endpoint_->channels.end()) return;
    close_handle(found->second->reply);
    found->second->closing = true;
    SetEvent(endpoint_->wake);
}

void sim_service::run() {
    endpoint* e = endpoint_;
    while (!stopping_) {
        std::vector<HANDLE> handles;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            std::vector<int> closing;
            for (const auto& entry : e->channels)
                if (entry.second->closing) closing.push_back(entry.first);
            for (int key : closing) e->destroy(key);
            handles.push_back(e->wake);
            if (e->pending != nullptr) handles.push_back(e->accept_event);
            for (const auto& entry : e->channels)
                if (entry.second->reading) handles.push_back(entry.second->event);
        }
        WaitForMultipleObjects((DWORD)handles.size(), handles.data(), FALSE, 10);
        if (stopping_) return;

        std::lock_guard<std::mutex> lock(mutex_);
        if (e->pending != nullptr && WaitForSingleObject(e->accept_event, 0) == WAIT_OBJECT_0) {
            DWORD unused = 0;
            if (GetOverlappedResult(e->pending, &e->accept_overlapped, &unused, FALSE) ||
                GetLastError() == ERROR_PIPE_CONNECTED) {
                channel_t* ch = new channel_t;
                ch->in = e->pending;
                ch->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
                e->pending = nullptr;
                const int key = e->next_channel++;
                e->channels[key] = ch;
                if (ch->event == nullptr || !post_read(*ch)) {
                    e->destroy(key);
                } else {
                    client c;
                    c.channel = key;
                    c.id = next_connection_++;
                    clients_.push_back(c);
                }
            } else {
                close_handle(e->pending);
            }
            e->arm();
        } else if (e->pending == nullptr) {
            e->arm();
        }

        for (client& c : clients_) {
            if (c.channel < 0) continue;
            auto found = e->channels.find(c.channel);
            channel_t* ch = found != e->channels.end() ? found->second : nullptr;
            if (ch == nullptr || ch->closing || !ch->reading || WaitForSingleObject(ch->event, 0) != WAIT_OBJECT_0)
                continue;
            DWORD got = 0;
            const bool whole = GetOverlappedResult(ch->in, &ch->overlapped, &got, FALSE) != 0;
            const DWORD failure = whole ? 0 : GetLastError();
            ch->reading = false;
            if (!whole && failure != ERROR_MORE_DATA) {
                drop(c);
                continue;
            }
            ch->message.insert(ch->message.end(), ch->chunk.begin(), ch->chunk.begin() + got);
            if (whole) {
                std::vector<uint8_t> message;
                message.swap(ch->message);
                if (c.mode < 0) {
                    // mode, then a terminated "client_" name of a pipe
                    const char* name = reinterpret_cast<const char*>(message.data() + 4);
                    if (message.size() < 6 || message.back() != '\0' || std::strlen(name) != message.size() - 5 ||
                        std::strncmp(name, "client_", 7) != 0) {
                        drop(c);
                        continue;
                    }
                    const std::string path = std::string("\\\\.\\pipe\\") + name;
                    ch->reply = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
                    if (ch->reply == INVALID_HANDLE_VALUE) {
                        ch->reply = nullptr;
                        drop(c);
                        continue;
                    }
                    ULONG process_id = 0;
                    GetNamedPipeClientProcessId(ch->in, &process_id);
                    int32_t mode = 0;
                    std::memcpy(&mode, message.data(), 4);
                    handshake(c, mode, (int32_t)process_id);
                } else {
                    c.buffer.insert(c.buffer.end(), message.begin(), message.end());
                    serve(c);
                }
            }
            if (c.channel >= 0 && !post_read(*ch)) drop(c);
        }
        send_due();
    }
}
