#pragma once
// The binding dialog of the communication page: lists the serial devices present (node, adapter,
// stable name) and binds the chosen one to a COM number (ports/COMn becomes a link to its stable
// name), so that the number keeps reaching that adapter whatever order devices are plugged in.

#include "platform/portidentity.h"

#include <QDialog>

#include <vector>

class QComboBox;
class QPushButton;
class QTableWidget;

class CDlg_BindPort : public QDialog {
    Q_OBJECT
public:
    // strPortsFolder is the working folder's ports/ folder; nPort the COM number offered first.
    CDlg_BindPort(CPortIdentity identity, QString strPortsFolder, int nPort, QWidget* pParent = nullptr);

    QTableWidget* DeviceTable() const { return m_pTable; }
    QComboBox* PortCombo() const { return m_pPort; }
    QPushButton* BindButton() const { return m_pBind; }

    // Binds the selected device to the chosen COM number: closes the dialog when done, else tells why.
    void OnBind();

private:
    void FillDevices();
    void OnSelectionChanged();

    CPortIdentity m_identity;
    QString m_strPortsFolder;
    std::vector<CSerialDevice> m_devices; // one per table row
    QTableWidget* m_pTable;
    QComboBox* m_pPort;
    QPushButton* m_pBind;
};
