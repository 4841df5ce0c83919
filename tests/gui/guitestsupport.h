#pragma once
// Shared set-up of the page tests: a fresh working folder and model, the simulated instrument bus
// in memory behind theSCom, and the main window without the model dialog.
//
//     CGuiTestBench bench({3, 5});            // instruments at stations 3 and 5, reached as COM3
//     CQuorvelDlg& dlg = bench.MainDlg();     // start-up done, communication settings page shown
//     CMessageRecorder boxes;                 // boxes are recorded and answered OK
//     QTRY_VERIFY(!dlg.Jobs().m_bBusy);       // wait for a job
//
// The bus answers only at the baud rate its instruments use (the port's rate is passed on at
// every open); host wait 0 keeps silent addresses short.

#include "model/myproductorpara.h"
#include "app/quorvel.h"
#include "app/quorveldlg.h"
#include "comm/myserialcommunication.h"
#include "platform/memoryport.h"
#include "platform/portopener.h"
#include "sim/simbus.h"
#include "tests/support/sharedport.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <set>

class CGuiTestBench {
public:
    explicit CGuiTestBench(const std::vector<int>& stations, int nPort = 3, ESimModel eModel = ESimModel::Transmitter)
        : m_bus(stations, eModel), m_nPort(nPort), m_strOldDir(QDir::currentPath()) {
        CQuorvelApp::SetupApplication();
        QDir::setCurrent(m_dir.path());
        theAppData = CmyProductorPara(); // its working folder is the current one
        theAppData.m_nPort = nPort;
        theAppData.m_nStation = 2;
        theAppData.SetChanPinName("压力开关");
        m_present.insert(nPort);
        theSCom.CloseSerialPort();
        theSCom.SetPortOpener([this](int n, const CSerialLineSettings* pSettings) { return Open(n, pSettings); });
        theSCom.LoadPortSettings(CSerialLineSettings{});
        theSCom.SetPortNumber(nPort);
        theSCom.SetStationAddress(2);
        theSCom.SetHostDelay(0);
    }

    ~CGuiTestBench() {
        m_pDlg.reset();
        theSCom.CloseSerialPort();
        theSCom.SetPortOpener(OpenComPort);
        QDir::setCurrent(m_strOldDir);
    }

    // The main window after its start-up steps (created on first use).
    CQuorvelDlg& MainDlg() {
        if (!m_pDlg) {
            m_pDlg = std::make_unique<CQuorvelDlg>();
            m_pDlg->OnInitDialog();
            m_pDlg->show();
        }
        return *m_pDlg;
    }

    // A serial device arriving at or leaving COM nPort.
    void SetPortPresent(int nPort, bool bPresent) {
        std::lock_guard lock(m_mutex);
        if (bPresent) {
            m_present.insert(nPort);
        } else {
            m_present.erase(nPort);
            if (nPort == m_nPort && m_pLastPort != nullptr)
                m_pLastPort->SetGone(true);
        }
    }

    // The port theSCom opened last on the bus line (nullptr before the first open).
    std::shared_ptr<CMemoryPort> LastPort() {
        std::lock_guard lock(m_mutex);
        return m_pLastPort;
    }
    int OpenCount() {
        std::lock_guard lock(m_mutex);
        return m_nOpens;
    }

    QString Path(const QString& strName) const { return m_dir.filePath(strName); }

    CSimBus m_bus;

private:
    std::unique_ptr<CSerialStream> Open(int nPort, const CSerialLineSettings* pSettings) {
        std::lock_guard lock(m_mutex);
        if (m_present.count(nPort) == 0)
            return nullptr;
        if (nPort != m_nPort || pSettings == nullptr)
            return std::make_unique<CMemoryPort>(
                [](const std::vector<uint8_t>&) { return std::vector<CMemoryChunk>{}; });
        m_bus.SetHostBaud(pSettings->nBaudRate);
        m_pLastPort = std::make_shared<CMemoryPort>(
            [this](const std::vector<uint8_t>& request) { return m_bus.HandleRequest(request); });
        ++m_nOpens;
        return std::make_unique<CSharedMemoryPort>(m_pLastPort);
    }

    QTemporaryDir m_dir;
    int m_nPort;
    QString m_strOldDir;
    std::mutex m_mutex;
    std::set<int> m_present;
    std::shared_ptr<CMemoryPort> m_pLastPort;
    int m_nOpens = 0;
    std::unique_ptr<CQuorvelDlg> m_pDlg;
};
