// A UDP relay between the library and a simulated module that may change the payload of reply
// records on their way back: a device answering otherwise than the simulator does (an error reply
// to a command it accepted, a status word cut short), without changing the simulator.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class ReplyRewritingProxy {
public:
    // Gets each reply record's channel byte and payload; may change the payload.
    using Rewrite = std::function<void(uint8_t channel, std::string& payload)>;

    ReplyRewritingProxy(uint16_t modulePort, Rewrite rewrite);
    ~ReplyRewritingProxy();
    ReplyRewritingProxy(const ReplyRewritingProxy&) = delete;
    ReplyRewritingProxy& operator=(const ReplyRewritingProxy&) = delete;

    // "127.0.0.1:port" for the library's Kel.cfg.
    std::string Endpoint() const;
    void SetRewrite(Rewrite rewrite);

private:
    void Run();
    std::string RewriteFrame(const std::string& frame);

    int hostSide_ = -1;
    int moduleSide_ = -1;
    int wake_ = -1;
    uint16_t port_ = 0;
    std::mutex mutex_;
    Rewrite rewrite_;
    std::thread thread_;
};
