/*
 * Serves in-memory files to HTTP clients, with one acceptor thread and one thread per connection.
 * Construction binds and starts listening, after which a test registers files or redirects, picks
 * a mode and points its client at base(). Each connection thread cuts the incoming bytes into
 * requests and answers them in turn until an answer asks for the connection to close. Settings are
 * atomics and the tables sit behind a mutex, so a test can change both while clients are
 * connected. Destruction stops the acceptor first, then wakes and joins the connection threads.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (ephemeral port) for the download
// tests: GET and HEAD with Range, keep-alive, Last-Modified, and routes that
// misbehave on purpose (redirects, slow or broken answers, wrong lengths).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"

namespace ferro::test {

class HttpTestServer {
public:
    // The mode is server-wide and read once per request, so a change also affects later requests
    // on connections that are already open.
    enum class Mode {
        Normal,
        Fail500,         // every request: 500
        NoLastModified,
        SlowHeader,      // waits slowMs (or until the server stops) before answering
        CloseMidBody,    // sends half the body, then closes
        LongerLength,    // announces one byte more than it sends, then closes
        SplitHeader,     // the header arrives in small pieces
    };
    struct File {
        std::string body;
        std::string lastModified = "Sun, 06 Nov 1994 08:49:37 GMT";
    };

    HttpTestServer() {
        listener_ = platform::socketTcp();
        platform::socketSetReuseAddress(listener_, true);
        platform::socketBind(listener_, 0x7F000001, 0);
        platform::socketListen(listener_, 64);
        // Binding to port 0 lets the system choose, so the real port has to be read back before
        // port() or base() can be used.
        platform::socketLocalAddress(listener_, nullptr, &port_);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~HttpTestServer() {
        {
            // Setting the flag under holdMutex_ keeps a slow answer from testing stop_, missing
            // the notification and then sleeping out its full delay.
            std::lock_guard<std::mutex> lock(holdMutex_);
            stop_ = true;
        }
        held_.notify_all();
        platform::socketShutdown(listener_, platform::ShutdownHow::Both);
        platform::socketClose(listener_);
        // Once the acceptor is joined, nothing can add to open_ or threads_ any more, so the sweep
        // below sees every connection.
        acceptor_.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Only shut down here, to end a blocking receive; the connection's own thread still
            // closes the socket.
            for (int s : open_) platform::socketShutdown(s, platform::ShutdownHow::Both);
            threads.swap(threads_);
        }
        // Joined without mutex_ held, because each exiting thread takes it in closeConnection and
        // would deadlock.
        for (auto& t : threads) t.join();
    }

    uint16_t port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void put(const std::string& path, File file) {
        std::lock_guard<std::mutex> lock(mutex_);
        files_[path] = std::move(file);
    }
    void redirect(const std::string& path, const std::string& location) {
        std::lock_guard<std::mutex> lock(mutex_);
        redirects_[path] = location;
    }
    void setMode(Mode mode) { mode_ = mode; }
    void setSlowMs(int ms) { slowMs_ = ms; }
    // CloseMidBody breaks only this many bodies, then answers normally.
    void setFailures(int count) { failuresLeft_ = count; }
    // Total accepted so far, never reduced on close; two requests over one kept-alive connection
    // count once.
    int connections() const { return connections_; }
    std::vector<std::string> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    void clearRequests() {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.clear();
    }

private:
    void acceptLoop() {
        while (!stop_) {
            int s = platform::socketAccept(listener_);
            if (s < 0) {
                // stop_ is set before the listener is shut down, so the accept failure this causes
                // ends the loop; other failures are retried after a short pause.
                if (stop_) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            ++connections_;
            std::lock_guard<std::mutex> lock(mutex_);
            open_.push_back(s);
            threads_.emplace_back([this, s] { serve(s); });
        }
    }

    static bool sendText(int s, const std::string& text) {
        platform::ConstBuffer piece{text.data(), text.size()};
        return platform::socketSendAll(s, &piece, 1, 5000) == platform::kSocketOk;
    }

    void serve(int s) {
        // Holds bytes received past the current header, so a second request arriving in the same
        // read is answered next instead of being lost.
        std::string pending;
        char buffer[4096];
        while (!stop_) {
            size_t end;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                int64_t got = platform::socketReceive(s, buffer, sizeof buffer);
                if (got <= 0) {
                    closeConnection(s);
                    return;
                }
                pending.append(buffer, static_cast<size_t>(got));
            }
            std::string request = pending.substr(0, end + 4);
            pending.erase(0, end + 4);
            if (!answer(s, request)) {
                closeConnection(s);
                return;
            }
        }
        closeConnection(s);
    }

    void closeConnection(int s) {
        // Closing and removing from open_ happen under one lock, so the destructor can't shut down
        // a descriptor number that has already been closed and perhaps reused.
        std::lock_guard<std::mutex> lock(mutex_);
        platform::socketShutdown(s, platform::ShutdownHow::Both);
        platform::socketClose(s);
        for (size_t i = 0; i < open_.size(); ++i) {
            if (open_[i] == s) {
                open_.erase(open_.begin() + static_cast<long>(i));
                break;
            }
        }
    }

    // False closes the connection.
    bool answer(int s, const std::string& request) {
        std::string method = request.substr(0, request.find(' '));
        size_t pathStart = request.find(' ') + 1;
        std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
        path = path.substr(0, path.find('?'));
        const bool isHead = method == "HEAD";
        File file;
        bool found = false;
        std::string location;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Logged before the mode is applied, so requests that are failed, delayed or cut short
            // show up in requests() too.
            requests_.push_back(request);
            auto r = redirects_.find(path);
            if (r != redirects_.end()) location = r->second;
            auto f = files_.find(path);
            if (f != files_.end()) {
                // Copied so that the answer can be sent without the lock and a concurrent put()
                // can't change it halfway.
                file = f->second;
                found = true;
            }
        }
        Mode mode = mode_;
        if (mode == Mode::SlowHeader) {
            std::unique_lock<std::mutex> lock(holdMutex_);
            held_.wait_for(lock, std::chrono::milliseconds(slowMs_.load()), [this] { return stop_.load(); });
        }
        if (mode == Mode::Fail500)
            return sendText(s, std::string("HTTP/1.1 500 Oops\r\nContent-Length: 4\r\n\r\n") + (isHead ? "" : "Oops"));
        // A redirect wins over a file registered under the same path, and Fail500 wins over both.
        if (!location.empty())
            return sendText(s, "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n");
        if (!found)
            return sendText(s, std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n") +
                                    (isHead ? "" : "Not found"));
        // Handled apart because size() - 1 below would wrap around for an empty body.
        if (file.body.empty())
            return sendText(s, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nLast-Modified: " + file.lastModified + "\r\n\r\n");
        size_t first = 0, last = file.body.size() - 1;
        bool ranged = false;
        size_t range = request.find("Range: bytes=");
        if (range != std::string::npos && method == "GET") {
            ranged = true;
            unsigned long a = 0, b = 0;
            int n = std::sscanf(request.c_str() + range, "Range: bytes=%lu-%lu", &a, &b);
            first = a;
            // An open end such as "bytes=90-" parses one number and keeps the last byte; an end
            // past the file is clamped. For a 100-byte file, "bytes=90-200" gives first 90, last
            // 99 and a 10-byte body.
            if (n == 2 && b < last) last = b;
        }
        std::string body = file.body.substr(first, last - first + 1);
        size_t announced = body.size() + (mode == Mode::LongerLength ? 1 : 0);
        std::string head = ranged ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        head += "Content-Length: " + std::to_string(announced) + "\r\n";
        if (ranged)
            head += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                    std::to_string(file.body.size()) + "\r\n";
        if (mode != Mode::NoLastModified) head += "Last-Modified: " + file.lastModified + "\r\n";
        head += "\r\n";
        if (mode == Mode::SplitHeader) {
            // A 20-byte header would go out as 7, 7 and 6 bytes; the pause makes it likely that
            // the client sees them in separate reads.
            for (size_t i = 0; i < head.size(); i += 7) {
                if (!sendText(s, head.substr(i, 7))) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        } else if (!sendText(s, head)) {
            return false;
        }
        if (method == "HEAD") return true;
        // The counter drops only for bodies sent in this mode, since the mode is tested first and
        // HEAD has already returned. A 10-byte body is announced as 10 but ends after 5.
        if (mode == Mode::CloseMidBody && failuresLeft_.fetch_sub(1) > 0) {
            sendText(s, body.substr(0, body.size() / 2));
            return false;
        }
        if (!sendText(s, body)) return false;
        // Closing is what reveals the missing byte; on an open connection the client would keep
        // waiting for it.
        return mode != Mode::LongerLength;
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<Mode> mode_{Mode::Normal};
    std::atomic<int> slowMs_{0};
    std::mutex holdMutex_;
    std::condition_variable held_;  // a slow answer waits here until the server stops
    // The large default means practically every body is cut until setFailures() sets a limit.
    std::atomic<int> failuresLeft_{1 << 30};
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    // Guards the containers below; mutable so that the const requests() can lock it.
    mutable std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> threads_;
    std::map<std::string, File> files_;
    std::map<std::string, std::string> redirects_;
    std::vector<std::string> requests_;
};

}  // namespace ferro::test
