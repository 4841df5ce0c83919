#pragma once
// One connection to an MQTT broker through libmosquitto, driven by the one thread that owns it (no
// library thread): connect, publish, and a wait that handles what the broker sent. A lost connection
// is not taken up again here; the owner makes a new client, so that nothing unacknowledged is sent
// twice behind its back. The last will says "offline" on the status topic, or what the owner gives.

#include "ops/mqttconfig.h"
#include "platform/clock.h"

#include <string>

struct mosquitto;

class CMqttClient {
public:
    // What the broker answered, called from Service on the owner's thread.
    class CHandler {
    public:
        virtual ~CHandler() = default;
        virtual void Acknowledged(int nMid) = 0; // PUBACK of a QoS 1 message
        // A message on a subscribed topic.
        virtual void Received(const std::string& strTopic, const std::string& strPayload) {}
    };
    // What the broker publishes (QoS 1) when the connection ends without a disconnect.
    struct CWill {
        std::string strTopic;
        std::string strPayload;
        bool bRetain = true;
    };

    CMqttClient(const CMqttSettings& settings, const std::string& strStatusTopic, CHandler& handler);
    // strClientId: the id the broker knows the client by; empty: one unique to this process.
    CMqttClient(const CMqttSettings& settings, const CWill& will, const std::string& strClientId, CHandler& handler);
    ~CMqttClient();
    CMqttClient(const CMqttClient&) = delete;
    CMqttClient& operator=(const CMqttClient&) = delete;

    // Starts connecting without waiting for the broker; false with the reason (UTF-8).
    bool Connect(std::string& strWhy);
    // The broker accepted the connection.
    bool IsConnected() const { return m_bConnected; }
    // Queues a QoS 1 message; false when the connection cannot take it.
    bool Publish(const std::string& strTopic, const std::string& strPayload, bool bRetain, int& nMid);
    // Subscribes to strTopic at QoS 1 on the connection made; false when it cannot be asked.
    bool Subscribe(const std::string& strTopic);
    // Waits up to nMs for the broker or wake, then handles what came and sends what waits. False with
    // the reason when the connection is lost or refused.
    bool Service(const CWakeEvent& wake, int nMs, std::string& strWhy);
    // The broker refused the login (bad user name or password, or not authorised), rather than
    // being away: trying again changes nothing until the account is put right.
    bool CredentialsRefused() const {
        return m_nRefused == kConnackBadCredentials || m_nRefused == kConnackNotAuthorised;
    }
    // Leaves in good order: the last will is not sent.
    void Disconnect();

private:
    static void OnConnect(struct mosquitto*, void* pThis, int nResult);
    static void OnPublish(struct mosquitto*, void* pThis, int nMid);
    static void OnMessage(struct mosquitto*, void* pThis, const struct mosquitto_message* pMessage);
    // True for MOSQ_ERR_SUCCESS; otherwise false with the reason.
    bool Succeeded(int nResult, std::string& strWhy) const;

    const CMqttSettings& m_settings;
    CHandler& m_handler;
    struct mosquitto* m_pMosq = nullptr;
    bool m_bConnected = false;
    static constexpr int kConnackBadCredentials = 4;
    static constexpr int kConnackNotAuthorised = 5;
    int m_nRefused = -1; // the broker's CONNACK code when it refused
};
