// A small HTTP server on 127.0.0.1 inside the test process, for the runtime
// download: each path answers with a configured status, body and
// content-length header, can send its body in slow pieces or close the
// connection early, and counts its requests. It serves one connection at a
// time on its own thread, waits at most a few seconds for any client, and
// stops when the object goes.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace httptest {

// What one path answers. As constructed by default it is a 200 with an empty body and its true
// length, sent without delays.
struct Answer {
    Answer() = default;
    Answer(int status, std::string body) : status(status), body(std::move(body)) {}

    int status = 200;
    std::string body;
    // The announced length: the body's size unless set; none sends no header.
    std::optional<size_t> contentLength;
    bool sendLength = true;
    // Bytes of the body sent before the connection closes (all when unset).
    std::optional<size_t> closeAfter;
    size_t pieceSize = 65536;
    DWORD pieceDelayMs = 0;
};

class LocalHttpServer {
public:
    // Port 0 lets the system pick a free port, which getsockname then reads back for url(). The
    // thread starts last because serve() uses the listener.
    LocalHttpServer() {
        WSADATA data;
        EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener_, 8), 0);
        int length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The thread is joined before the listener closes, since serve() still selects on it. The join
    // can last as long as a silent client's receive timeout.
    ~LocalHttpServer() {
        stop_ = true;
        thread_.join();
        closesocket(listener_);
        WSACleanup();
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // Can be called while the server runs; a later call for the same path replaces the earlier
    // answer, and a request already being answered keeps its copy.
    void answer(const std::string& path, const Answer& answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_[path] = answer;
    }
    std::wstring url(const std::string& path) const {
        const std::string text = "http://127.0.0.1:" + std::to_string(port_) + path;
        return std::wstring(text.begin(), text.end());
    }
    // Counts requests for unconfigured paths too; 0 for a path nobody asked for. A request is
    // counted before its answer is sent, so a client that has the answer is already included.
    int requests(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_[path];
    }

private:
    void serve() {
        while (!stop_) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(listener_, &readable);
            // 100 ms, so that the loop looks at stop_ again even when no client comes.
            timeval wait = {0, 100000};
            if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
            SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) continue;
            respond(client);
            shutdown(client, SD_BOTH);
            closesocket(client);
        }
    }

    void respond(SOCKET client) {
        // The limit holds for one recv, not for the whole request. A client that closes or stays
        // silent before its headers end gets no answer and is not counted.
        DWORD timeout = 5000;
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const int got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            request.append(buffer, static_cast<size_t>(got));
        }
        // In "GET /jre.zip HTTP/1.1" the path starts at 4 and the next space is at 12, which gives
        // the eight characters "/jre.zip". A query string would stay part of the path.
        const size_t pathStart = request.find(' ') + 1;
        const std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
        Answer answer;
        {
            // The answer is copied under the lock and sent without it, so a slow body does not
            // block answer() or requests().
            std::lock_guard<std::mutex> lock(mutex_);
            ++requests_[path];
            auto found = answers_.find(path);
            if (found == answers_.end()) {
                answer.status = 404;
                answer.body = "not here";
            } else {
                answer = found->second;
            }
        }
        std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " Status\r\nConnection: close\r\n";
        if (answer.sendLength) {
            // A set contentLength may differ from the body's size, which lets a test announce more
            // than it sends.
            head += "Content-Length: " + std::to_string(answer.contentLength.value_or(answer.body.size())) + "\r\n";
        }
        head += "\r\n";
        if (!sendAll(client, head.data(), head.size())) return;
        const size_t total = answer.closeAfter.value_or(answer.body.size());
        // A body of 100000 bytes goes out as 65536 and then 34464 with the default piece size.
        // pieceSize has to be above 0, or sent would not advance; closeAfter has to lie within the
        // body.
        for (size_t sent = 0; sent < total && !stop_;) {
            const size_t piece = std::min(answer.pieceSize, total - sent);
            if (!sendAll(client, answer.body.data() + sent, piece)) return;
            sent += piece;
            if (answer.pieceDelayMs) Sleep(answer.pieceDelayMs);
        }
    }

    // send may take fewer bytes than offered, so the rest is offered again; false once the
    // connection fails.
    static bool sendAll(SOCKET client, const char* data, size_t size) {
        while (size > 0) {
            const int sent = send(client, data, static_cast<int>(size), 0);
            if (sent <= 0) return false;
            data += sent;
            size -= static_cast<size_t>(sent);
        }
        return true;
    }

    SOCKET listener_ = INVALID_SOCKET;
    unsigned short port_ = 0;
    std::atomic<bool> stop_{false};
    // Guards answers_ and requests_, which the test's thread and the server's thread both use.
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::map<std::string, int> requests_;
    std::thread thread_;
};

}  // namespace httptest
