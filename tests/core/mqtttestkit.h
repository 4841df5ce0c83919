#pragma once
// A real mosquitto broker on a free local port, started and stopped by the test, and a subscriber
// that collects what arrives under a topic base, each message with its payload's record number.

#include "tests/core/loopbackport.h"
#include "tests/core/tempfolder.h"

#include <mosquitto.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

inline const char* kMosquitto = "/usr/sbin/mosquitto";

inline bool HaveMosquitto() {
    return ::access(kMosquitto, X_OK) == 0;
}

// Polls fn every 20 ms until it holds or dSeconds have passed.
inline bool WaitUntil(const std::function<bool()>& fn, double dSeconds) {
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(dSeconds);
    while (!fn()) {
        if (std::chrono::steady_clock::now() >= tEnd)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class CBrokerProcess {
public:
    // strExtra: more configuration lines (a password file, persistence).
    // A port found free may be taken by another test's server before the broker binds it: then the
    // broker ends at once, and another port is tried.
    explicit CBrokerProcess(const std::string& strExtra = "persistence false\nallow_anonymous true\n") {
        // Started by root, the broker would become the user "mosquitto", who cannot read the test's folders.
        const passwd* pUser = ::getpwuid(::geteuid());
        for (int nTry = 0; nTry < 5; ++nTry) {
            m_nPort = FreeLocalPort();
            WriteBytes(m_folder.File("broker.conf"), "listener " + std::to_string(m_nPort) + " 127.0.0.1\nuser " +
                                                         std::string(pUser ? pUser->pw_name : "root") + "\n" +
                                                         strExtra);
            if (Start())
                return;
            Stop();
        }
    }
    ~CBrokerProcess() { Stop(); }
    CBrokerProcess(const CBrokerProcess&) = delete;
    CBrokerProcess& operator=(const CBrokerProcess&) = delete;

    int Port() const { return m_nPort; }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(m_nPort); }
    const CTempFolder& Folder() const { return m_folder; }

    bool Start() {
        std::string strConf = m_folder.File("broker.conf");
        std::string strProgram = kMosquitto;
        std::string strC = "-c";
        char* argv[] = {strProgram.data(), strC.data(), strConf.data(), nullptr};
        const std::string strLog = m_folder.File("broker.log");
        const std::size_t nLogBefore = ReadBytes(strLog).size();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, strLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (posix_spawn(&m_pid, kMosquitto, &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The listener must be this broker's: it says "running" once its listeners are open, and a
        // broker that could not bind its port ends.
        WaitUntil([&] { return !Alive() || ReadBytes(strLog).find(" running", nLogBefore) != std::string::npos; }, 10);
        return Alive() && AcceptsConnections(m_nPort);
    }
    // Ends the broker in good order (a persistent one saves its sessions).
    void Stop() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    bool Alive() {
        if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            m_pid = -1;
        return m_pid > 0;
    }

    CTempFolder m_folder;
    int m_nPort = 0;
    pid_t m_pid = -1;
};

struct CMqttMessage {
    std::string strTopic;
    std::string strPayload;
    bool bRetained = false;
    std::chrono::steady_clock::time_point tArrived;
};

// A subscriber to BASE/# at QoS 1 on its own library thread. A persistent one (a fixed client id,
// no clean session) keeps its subscription in a broker that saves its sessions.
class CMqttCollector {
public:
    CMqttCollector(int nPort, const std::string& strTopicBase, bool bPersistent = false,
                   const std::string& strUser = {}, const std::string& strPassword = {})
        : m_strFilter(strTopicBase + "/#") {
        mosquitto_lib_init();
        m_pMosq = mosquitto_new(bPersistent ? "quorvel-test-collector" : nullptr, !bPersistent, this);
        if (!strUser.empty())
            mosquitto_username_pw_set(m_pMosq, strUser.c_str(), strPassword.c_str());
        mosquitto_connect_callback_set(m_pMosq, [](mosquitto* pMosq, void* pThis, int nResult) {
            if (nResult == 0)
                mosquitto_subscribe(pMosq, nullptr, static_cast<CMqttCollector*>(pThis)->m_strFilter.c_str(), 1);
        });
        mosquitto_subscribe_callback_set(m_pMosq, [](mosquitto*, void* pThis, int, int, const int*) {
            auto* pCollector = static_cast<CMqttCollector*>(pThis);
            std::lock_guard lock(pCollector->m_mutex);
            pCollector->m_bSubscribed = true;
        });
        mosquitto_message_callback_set(m_pMosq, [](mosquitto*, void* pThis, const mosquitto_message* pMessage) {
            auto* pCollector = static_cast<CMqttCollector*>(pThis);
            std::lock_guard lock(pCollector->m_mutex);
            pCollector->m_messages.push_back({pMessage->topic,
                                              std::string(static_cast<const char*>(pMessage->payload),
                                                          static_cast<std::size_t>(pMessage->payloadlen)),
                                              pMessage->retain, std::chrono::steady_clock::now()});
        });
        mosquitto_reconnect_delay_set(m_pMosq, 1, 1, false);
        mosquitto_connect(m_pMosq, "127.0.0.1", nPort, 5);
        mosquitto_loop_start(m_pMosq);
    }
    ~CMqttCollector() {
        mosquitto_disconnect(m_pMosq);
        mosquitto_loop_stop(m_pMosq, false);
        mosquitto_destroy(m_pMosq);
    }
    CMqttCollector(const CMqttCollector&) = delete;
    CMqttCollector& operator=(const CMqttCollector&) = delete;

    bool WaitSubscribed() {
        return WaitUntil(
            [this] {
                std::lock_guard lock(m_mutex);
                return m_bSubscribed;
            },
            10);
    }
    std::vector<CMqttMessage> Messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    std::vector<CMqttMessage> On(const std::string& strTopic) const {
        std::vector<CMqttMessage> found;
        for (const CMqttMessage& message : Messages())
            if (message.strTopic == strTopic)
                found.push_back(message);
        return found;
    }

private:
    std::string m_strFilter;
    mosquitto* m_pMosq = nullptr;
    mutable std::mutex m_mutex;
    bool m_bSubscribed = false;
    std::vector<CMqttMessage> m_messages;
};

// A number or text member of a flat JSON object as written, e.g. "record" of {"record":12,...} is
// "12"; empty when missing.
inline std::string JsonMember(const std::string& strJson, const std::string& strName) {
    const std::string strKey = "\"" + strName + "\":";
    const std::size_t nAt = strJson.find(strKey);
    if (nAt == std::string::npos)
        return {};
    const std::size_t nStart = nAt + strKey.size();
    const std::size_t nEnd = strJson.find_first_of(",}", nStart);
    return strJson.substr(nStart, nEnd - nStart);
}
