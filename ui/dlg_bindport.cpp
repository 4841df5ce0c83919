/*
 * Shows the serial devices and the existing bindings in two tables and links a chosen device to a
 * chosen COM number. The constructor builds and connects the controls, then fills both tables;
 * each fill ends by calling its selection handler, so the buttons match the rows. Device rows are
 * positions in m_devices, while binding rows carry their COM number as item data. A successful
 * bind closes the dialog; removing a binding keeps it open and reloads the list.
 */
#include "ui/dlg_bindport.h"

#include "platform/portbinding.h"
#include "ui/messageservice.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// The port box holds COM1 to COM32 in order, so an entry's index is the port number minus one; the
// handlers rely on this.
constexpr int kMaxPort = 32;
} // namespace

CDlg_BindPort::CDlg_BindPort(CPortIdentity identity, QString strPortsFolder, int nPort, QWidget* pParent)
    : QDialog(pParent), m_identity(std::move(identity)), m_strPortsFolder(std::move(strPortsFolder)),
      m_pTable(new QTableWidget(0, 3, this)), m_pPort(new QComboBox(this)),
      m_pBind(new QPushButton(QStringLiteral("绑定"), this)), m_pBindings(new QTableWidget(0, 3, this)),
      m_pUnbind(new QPushButton(QStringLiteral("删除绑定"), this)) {
    setWindowTitle(QStringLiteral("绑定端口"));
    auto* pHint = new QLabel(QStringLiteral("把 COM 号链接到转换器的固定名称：有序列号的按 by-id 名称，"
                                            "相同型号而没有序列号的按 USB 插口 (by-path)。"
                                            "插拔顺序变了，COM 号仍然找到同一个转换器。"),
                             this);
    pHint->setWordWrap(true);
    m_pTable->setHorizontalHeaderLabels({QStringLiteral("设备"), QStringLiteral("适配器"), QStringLiteral("固定名称")});
    // Whole-row selection matters to the handlers: selectedRows() returns only rows selected in
    // all columns. Single selection lets them take the first result as the choice.
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTable->verticalHeader()->hide();
    m_pTable->horizontalHeader()->setStretchLastSection(true);
    m_pBindings->setHorizontalHeaderLabels(
        {QStringLiteral("COM 号"), QStringLiteral("链接到"), QStringLiteral("状态")});
    m_pBindings->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pBindings->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pBindings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pBindings->verticalHeader()->hide();
    m_pBindings->horizontalHeader()->setStretchLastSection(true);
    for (int n = 1; n <= kMaxPort; ++n)
        m_pPort->addItem(QString::asprintf("COM%d", n));
    // An nPort of 5 selects index 4; a number outside the range, such as 0 or 33, falls back to
    // COM1.
    m_pPort->setCurrentIndex(nPort >= 1 && nPort <= kMaxPort ? nPort - 1 : 0);
    auto* pCancel = new QPushButton(QStringLiteral("取消"), this);

    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(new QLabel(QStringLiteral("绑定到:"), this));
    pButtons->addWidget(m_pPort);
    pButtons->addStretch();
    pButtons->addWidget(m_pBind);
    pButtons->addWidget(pCancel);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pHint);
    pLayout->addWidget(m_pTable);
    pLayout->addLayout(pButtons);
    pLayout->addWidget(
        new QLabel(QStringLiteral("已有的绑定（目标不存在的可以删除，或选中后绑定到一个设备来修复）："), this));
    pLayout->addWidget(m_pBindings);
    auto* pBindingButtons = new QHBoxLayout;
    pBindingButtons->addStretch();
    pBindingButtons->addWidget(m_pUnbind);
    pLayout->addLayout(pBindingButtons);
    resize(820, 480);

    connect(m_pBind, &QPushButton::clicked, this, &CDlg_BindPort::OnBind);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pTable, &QTableWidget::itemSelectionChanged, this, &CDlg_BindPort::OnSelectionChanged);
    connect(m_pUnbind, &QPushButton::clicked, this, &CDlg_BindPort::OnUnbind);
    connect(m_pBindings, &QTableWidget::itemSelectionChanged, this, &CDlg_BindPort::OnBindingChosen);
    // Nothing is selected yet, so filling the tables disables both action buttons and leaves the
    // port number chosen above untouched.
    FillDevices();
    FillBindings();
}

void CDlg_BindPort::FillBindings() {
    const std::vector<CPortBinding> bindings = ListBindings(m_strPortsFolder.toStdString());
    m_pBindings->setRowCount(static_cast<int>(bindings.size()));
    for (int nRow = 0; nRow < static_cast<int>(bindings.size()); ++nRow) {
        const CPortBinding& binding = bindings[nRow];
        const QString texts[] = {QString::asprintf("COM%d", binding.nPort), QString::fromStdString(binding.strTarget),
                                 binding.bTargetPresent ? QStringLiteral("正常")
                                                        : QStringLiteral("目标不存在（转换器已拔出或换了插口）")};
        for (int nColumn = 0; nColumn < 3; ++nColumn) {
            auto* pItem = new QTableWidgetItem(texts[nColumn]);
            // The number is read back from here instead of being parsed from the text.
            // selectedRows() yields first-column indexes, so that column at least must carry it.
            pItem->setData(Qt::UserRole, binding.nPort);
            m_pBindings->setItem(nRow, nColumn, pItem);
        }
    }
    m_pBindings->resizeColumnsToContents();
    // After a reload the selection may rest on the same row with another binding in it, and no
    // selection signal comes for that. The direct call brings the button and the port number in
    // line.
    OnBindingChosen();
}

// Choosing a binding picks its number, so that binding a device now repairs it.
void CDlg_BindPort::OnBindingChosen() {
    const QModelIndexList rows = m_pBindings->selectionModel()->selectedRows();
    m_pUnbind->setEnabled(!rows.isEmpty());
    if (!rows.isEmpty())
        m_pPort->setCurrentIndex(rows.first().data(Qt::UserRole).toInt() - 1);
}

// Removes the binding of the selected row, whatever number the port box shows. The list is
// reloaded after a failure as well, so it reflects what the folder holds now.
void CDlg_BindPort::OnUnbind() {
    const QModelIndexList rows = m_pBindings->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const int nPort = rows.first().data(Qt::UserRole).toInt();
    const CBindOutcome outcome = UnbindComPort(m_strPortsFolder.toStdString(), nPort);
    if (outcome.eResult != EBindResult::kUnbound)
        CMessageService::Alert(QString::fromStdString(BindOutcomeText(outcome, nPort, {})));
    FillBindings();
}

// Replaces m_devices and fills the table in the same order, which OnBind depends on when it turns
// a row back into a device.
void CDlg_BindPort::FillDevices() {
    m_devices = m_identity.ListDevices();
    m_pTable->setRowCount(static_cast<int>(m_devices.size()));
    for (int nRow = 0; nRow < static_cast<int>(m_devices.size()); ++nRow) {
        const CSerialDevice& device = m_devices[nRow];
        // The whole list is passed along with the device. OnBind repeats the call with the same
        // list rather than reading the name from the table, where a placeholder may stand.
        const std::string strStable = CPortIdentity::StableName(device, m_devices);
        const QString texts[] = {QString::fromStdString(device.strPath), QString::fromStdString(device.strIdentity),
                                 strStable.empty() ? QStringLiteral("（无，不能绑定）")
                                                   : QString::fromStdString(strStable)};
        for (int nColumn = 0; nColumn < 3; ++nColumn) {
            auto* pItem = new QTableWidgetItem(texts[nColumn]);
            // A device without a stable name stays visible but cannot be selected, so OnBind is
            // not reached with an empty name. The flags are cleared in all three columns.
            if (strStable.empty())
                pItem->setFlags(pItem->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
            m_pTable->setItem(nRow, nColumn, pItem);
        }
    }
    m_pTable->resizeColumnsToContents();
    OnSelectionChanged();
}

void CDlg_BindPort::OnSelectionChanged() {
    m_pBind->setEnabled(!m_pTable->selectionModel()->selectedRows().isEmpty());
}

void CDlg_BindPort::OnBind() {
    const QModelIndexList rows = m_pTable->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // The row is used directly as an index into m_devices. Letting the user sort the table would
    // break this unless the items carried their index.
    const CSerialDevice& device = m_devices[rows.first().row()];
    const std::string strStable = CPortIdentity::StableName(device, m_devices);
    const int nPort = m_pPort->currentIndex() + 1;
    const CBindOutcome outcome = BindComPort(m_strPortsFolder.toStdString(), nPort, strStable, m_identity);
    if (outcome.eResult == EBindResult::kBound) {
        // Only success closes the dialog; after a failure the message below appears and the user
        // can pick another device or number.
        accept();
        return;
    }
    CMessageService::Alert(QString::fromStdString(BindOutcomeText(outcome, nPort, strStable)));
}
