#pragma once
// The binding dialog of the communication page: lists the serial devices present (node, adapter,
// stable name) and binds the chosen one to a COM number (ports/COMn becomes a link to its stable
// name), so that the number keeps reaching that adapter whatever order devices are plugged in.
// It also lists the bindings made, marks those whose adapter is gone, and removes a binding; a
// broken one is repaired by binding its number to a device again (choosing it picks its number).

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
    QTableWidget* BindingTable() const { return m_pBindings; }
    QPushButton* UnbindButton() const { return m_pUnbind; }

    // Binds the selected device to the chosen COM number: closes the dialog when done, else tells why.
    void OnBind();
    // Removes the selected binding and lists the bindings again; tells why when it cannot.
    void OnUnbind();

private:
    void FillDevices();
    void FillBindings();
    void OnSelectionChanged();
    void OnBindingChosen();

    CPortIdentity m_identity;
    QString m_strPortsFolder;
    std::vector<CSerialDevice> m_devices; // one per table row
    QTableWidget* m_pTable;
    QComboBox* m_pPort;
    QPushButton* m_pBind;
    QTableWidget* m_pBindings;
    QPushButton* m_pUnbind;
};
