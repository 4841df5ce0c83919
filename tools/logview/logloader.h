#pragma once
// Reads the logs of a viewing on a worker thread, so that the window stays responsive, shows the
// progress and can cancel. The set read is handed to the user-interface thread when reading ends;
// until then nothing is shared but the stop event and the two progress counters.

#include "model/acquirelogset.h"
#include "platform/clock.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CLogLoader : public QObject {
    Q_OBJECT
public:
    explicit CLogLoader(QObject* pParent = nullptr) : QObject(pParent) {}
    ~CLogLoader() override;

    // Starts reading the files paths stand for; a reading under way is cancelled first.
    void Start(std::vector<std::string> vecPaths);
    void Cancel();
    bool Running() const { return m_thread.joinable(); }
    // Bytes read so far and in all the files, for a progress bar.
    std::uint64_t BytesDone() const { return m_nDone.load(); }
    std::uint64_t BytesTotal() const { return m_nTotal.load(); }

signals:
    // Reading has ended: what was read (all of it unless cancelled).
    void loaded(std::shared_ptr<CAcquireLogSet> pSet, bool bCancelled);

private:
    void Join();

    std::thread m_thread;
    int m_nGeneration = 0; // of the latest reading started; only its end is told
    CWakeEvent m_stop;
    std::atomic<std::uint64_t> m_nDone{0};
    std::atomic<std::uint64_t> m_nTotal{0};
};
