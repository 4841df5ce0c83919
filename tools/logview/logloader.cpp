#include "tools/logview/logloader.h"

#include "ui/uithread.h"

CLogLoader::~CLogLoader() {
    Cancel();
}

void CLogLoader::Start(std::vector<std::string> vecPaths) {
    Cancel();
    m_stop.Clear();
    m_nDone = 0;
    m_nTotal = 0;
    const int nGeneration = ++m_nGeneration;
    m_thread = std::thread([this, nGeneration, vecPaths = std::move(vecPaths)] {
        auto pSet = std::make_shared<CAcquireLogSet>();
        const bool bComplete =
            pSet->Load(vecPaths, CStopToken(m_stop), [this](std::uint64_t nDone, std::uint64_t nTotal) {
                m_nDone = nDone;
                m_nTotal = nTotal;
            });
        // Handed over on the user-interface thread, after this thread has ended; dropped with the loader.
        PostToUi(this, [this, nGeneration, pSet, bComplete] {
            if (nGeneration != m_nGeneration) // a later reading replaced this one
                return;
            Join();
            emit loaded(pSet, !bComplete);
        });
    });
}

void CLogLoader::Cancel() {
    m_stop.Set();
    Join();
}

void CLogLoader::Join() {
    if (m_thread.joinable())
        m_thread.join();
}
