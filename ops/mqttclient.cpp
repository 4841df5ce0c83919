/*
 * Wraps one libmosquitto client whose network work is done inside Service, on the caller's thread.
 * The constructor sets callbacks, will and account, Connect starts the connection, and repeated
 * Service calls carry it through login, traffic and keep-alive. The static callbacks run within
 * those calls: OnConnect sets the state that the other methods test, while the other two pass
 * acknowledgements and messages to the handler. Library results become a reason text through
 * Succeeded.
 */
#include "ops/mqttclient.h"

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <unistd.h>

#include <poll.h>

namespace {
// MQTT lets a broker drop a client after one and a half times this without a packet, here 22.5 s.
// The pings are sent from Service, so its calls must come well within the interval.
constexpr int kKeepAliveSeconds = 15;
// While the connection is being made the library's own wait serves; this bounds how late a wake is seen.
constexpr int kConnectingSliceMs = 50;
// QoS 1 messages that may await their acknowledgement at the same time; the library queues further
// ones.
constexpr int kMaxInflight = 200;

void InitLibrary() {
    static std::once_flag once;
    // The library's initialisation is not thread-safe, and clients may be made on several threads.
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// Unique among the broker's clients: a second client with the same id would push the first one off.
std::string ClientId() {
    static std::atomic<int> nClients{0};
    char szHost[64] = {};
    ::gethostname(szHost, sizeof szHost - 1);
    // Host and process id tell programs apart; the counter tells apart the clients within one
    // process, ending in 1, 2 and so on.
    return "quorvel-" + std::string(szHost) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++nClients);
}

// The library's result in the words of ours.
std::string Reason(int nResult, int nErrno) {
    switch (nResult) {
    case MOSQ_ERR_CONN_REFUSED:
        return "服务器拒绝连接";
    case MOSQ_ERR_EAI:
        return "找不到主机";
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
        return "TLS 连接失败 (证书或 CA 文件)";
    case MOSQ_ERR_CONN_LOST:
    case MOSQ_ERR_NO_CONN:
        return "连接断开";
    case MOSQ_ERR_KEEPALIVE:
        return "服务器无响应";
    case MOSQ_ERR_ERRNO:
        switch (nErrno) {
        case ECONNREFUSED:
            return "连接被拒绝";
        case EHOSTUNREACH:
        case ENETUNREACH:
            return "网络不可达";
        case ETIMEDOUT:
            return "连接超时";
        default:
            return std::system_category().message(nErrno);
        }
    default:
        return mosquitto_strerror(nResult);
    }
}

std::string RefusedReason(int nConnack) {
    switch (nConnack) {
    case 4: // bad user name or password
        return "用户名或密码错误";
    case 5: // not authorised
        return "未获授权 (请检查用户名和密码)";
    default:
        return std::string("服务器拒绝连接: ") + mosquitto_connack_string(nConnack);
    }
}
} // namespace

CMqttClient::CMqttClient(const CMqttSettings& settings, const std::string& strStatusTopic, CHandler& handler)
    : CMqttClient(settings, CWill{strStatusTopic, "offline", true}, {}, handler) {}

// The settings and the handler are held by reference, so both must outlive the client.
CMqttClient::CMqttClient(const CMqttSettings& settings, const CWill& will, const std::string& strClientId,
                         CHandler& handler)
    : m_settings(settings), m_handler(handler) {
    InitLibrary();
    // A clean session: the broker keeps nothing for this id from an earlier connection. The this
    // pointer comes back as pThis in the callbacks, so the object must stay at its address.
    m_pMosq = mosquitto_new(strClientId.empty() ? ClientId().c_str() : strClientId.c_str(), true, this);
    if (m_pMosq == nullptr)
        return;
    mosquitto_connect_callback_set(m_pMosq, &CMqttClient::OnConnect);
    mosquitto_publish_callback_set(m_pMosq, &CMqttClient::OnPublish);
    mosquitto_message_callback_set(m_pMosq, &CMqttClient::OnMessage);
    mosquitto_max_inflight_messages_set(m_pMosq, kMaxInflight);
    // The will travels in the CONNECT packet, so it has to be set before Connect.
    mosquitto_will_set(m_pMosq, will.strTopic.c_str(), static_cast<int>(will.strPayload.size()), will.strPayload.data(),
                       1, will.bRetain);
    if (!settings.strUser.empty())
        mosquitto_username_pw_set(m_pMosq, settings.strUser.c_str(),
                                  settings.strPassword.empty() ? nullptr : settings.strPassword.c_str());
}

CMqttClient::~CMqttClient() {
    // No DISCONNECT is sent here; without an earlier Disconnect the broker publishes the will.
    if (m_pMosq != nullptr)
        mosquitto_destroy(m_pMosq);
}

// Success means only that connecting has begun. The broker's answer arrives in a later Service
// call, so IsConnected is still false on return. The TLS options come first because they must be
// set before the connection is made.
bool CMqttClient::Connect(std::string& strWhy) {
    if (m_pMosq == nullptr) {
        strWhy = Reason(MOSQ_ERR_NOMEM, 0);
        return false;
    }
    // The CA file was checked when the settings were made; without one the system's authorities serve.
    if (m_settings.broker.bTls && !m_settings.strCaFile.empty())
        mosquitto_tls_set(m_pMosq, m_settings.strCaFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    else if (m_settings.broker.bTls)
        mosquitto_int_option(m_pMosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    errno = 0;
    const int nResult =
        mosquitto_connect_async(m_pMosq, m_settings.broker.strHost.c_str(), m_settings.broker.nPort, kKeepAliveSeconds);
    return Succeeded(nResult, strWhy);
}

// True means accepted by the library, not delivered. Delivery is told by Acknowledged with the
// same nMid during a later Service call, so the caller should note the id before calling Service
// again.
bool CMqttClient::Publish(const std::string& strTopic, const std::string& strPayload, bool bRetain, int& nMid) {
    return m_bConnected && mosquitto_publish(m_pMosq, &nMid, strTopic.c_str(), static_cast<int>(strPayload.size()),
                                             strPayload.data(), 1, bRetain) == MOSQ_ERR_SUCCESS;
}

bool CMqttClient::Subscribe(const std::string& strTopic) {
    return m_bConnected && mosquitto_subscribe(m_pMosq, nullptr, strTopic.c_str(), 1) == MOSQ_ERR_SUCCESS;
}

bool CMqttClient::Service(const CWakeEvent& wake, int nMs, std::string& strWhy) {
    errno = 0;
    if (!m_bConnected) {
        // With nMs at 1000 this waits at most 50 ms, as the wake event is not watched here.
        const int nResult = mosquitto_loop(m_pMosq, std::min(nMs, kConnectingSliceMs), 1);
        // OnConnect may have run inside the loop call. Its refusal code is tested first because it
        // says more than the loop's own result.
        if (m_nRefused > 0) {
            strWhy = RefusedReason(m_nRefused);
            return false;
        }
        return Succeeded(nResult, strWhy);
    }
    // Connected: wait on the broker and the wake event together, so that a new row goes out at once.
    pollfd fds[2] = {
        {mosquitto_socket(m_pMosq), static_cast<short>(POLLIN | (mosquitto_want_write(m_pMosq) ? POLLOUT : 0)), 0},
        {wake.Fd(), POLLIN, 0}};
    // A signal that interrupts the wait is no failure: revents stays 0 and the steps below still
    // run. The wake event is only polled, not reset, so while it stays readable this wait returns
    // at once.
    if (::poll(fds, 2, nMs) < 0 && errno != EINTR)
        return Succeeded(MOSQ_ERR_ERRNO, strWhy);
    int nResult = MOSQ_ERR_SUCCESS;
    // Hang-up and error also go to the read, which lets the library find the cause.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
        nResult = mosquitto_loop_read(m_pMosq, kMaxInflight);
    // Asked again after the read, since handling input can queue replies.
    if (nResult == MOSQ_ERR_SUCCESS && mosquitto_want_write(m_pMosq))
        nResult = mosquitto_loop_write(m_pMosq, kMaxInflight);
    // Sends keep-alive pings and notices a broker that no longer answers them.
    if (nResult == MOSQ_ERR_SUCCESS)
        nResult = mosquitto_loop_misc(m_pMosq);
    return Succeeded(nResult, strWhy);
}

void CMqttClient::Disconnect() {
    if (m_bConnected) {
        mosquitto_disconnect(m_pMosq);
        // Service may not be called again, so the DISCONNECT is written out now; if it stayed
        // queued, the broker would publish the will.
        mosquitto_loop_write(m_pMosq, 1);
    }
    m_bConnected = false;
}

bool CMqttClient::Succeeded(int nResult, std::string& strWhy) const {
    if (nResult == MOSQ_ERR_SUCCESS)
        return true;
    // errno counts only for MOSQ_ERR_ERRNO. Callers clear it first and must make no other call
    // between the failure and this point.
    strWhy = Reason(nResult, errno);
    return false;
}

void CMqttClient::OnConnect(struct mosquitto*, void* pThis, int nResult) {
    auto* pClient = static_cast<CMqttClient*>(pThis);
    pClient->m_bConnected = nResult == 0;
    if (nResult != 0)
        pClient->m_nRefused = nResult;
}

void CMqttClient::OnPublish(struct mosquitto*, void* pThis, int nMid) {
    static_cast<CMqttClient*>(pThis)->m_handler.Acknowledged(nMid);
}

void CMqttClient::OnMessage(struct mosquitto*, void* pThis, const struct mosquitto_message* pMessage) {
    // The payload is not NUL-terminated and belongs to the library, so it is copied by its length.
    static_cast<CMqttClient*>(pThis)->m_handler.Received(
        pMessage->topic, std::string(static_cast<const char*>(pMessage->payload),
                                     static_cast<std::size_t>(std::max(pMessage->payloadlen, 0))));
}
