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
constexpr int kMaxPort = 32;
} // namespace

CDlg_BindPort::CDlg_BindPort(CPortIdentity identity, QString strPortsFolder, int nPort, QWidget* pParent)
    : QDialog(pParent), m_identity(std::move(identity)), m_strPortsFolder(std::move(strPortsFolder)),
      m_pTable(new QTableWidget(0, 3, this)), m_pPort(new QComboBox(this)),
      m_pBind(new QPushButton(QStringLiteral("绑定"), this)) {
    setWindowTitle(QStringLiteral("绑定端口"));
    auto* pHint = new QLabel(QStringLiteral("把 COM 号链接到转换器的固定名称：有序列号的按 by-id 名称，"
                                            "相同型号而没有序列号的按 USB 插口 (by-path)。"
                                            "插拔顺序变了，COM 号仍然找到同一个转换器。"),
                             this);
    pHint->setWordWrap(true);
    m_pTable->setHorizontalHeaderLabels({QStringLiteral("设备"), QStringLiteral("适配器"), QStringLiteral("固定名称")});
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTable->verticalHeader()->hide();
    m_pTable->horizontalHeader()->setStretchLastSection(true);
    for (int n = 1; n <= kMaxPort; ++n)
        m_pPort->addItem(QString::asprintf("COM%d", n));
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
    resize(820, 320);

    connect(m_pBind, &QPushButton::clicked, this, &CDlg_BindPort::OnBind);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pTable, &QTableWidget::itemSelectionChanged, this, &CDlg_BindPort::OnSelectionChanged);
    FillDevices();
}

void CDlg_BindPort::FillDevices() {
    m_devices = m_identity.ListDevices();
    m_pTable->setRowCount(static_cast<int>(m_devices.size()));
    for (int nRow = 0; nRow < static_cast<int>(m_devices.size()); ++nRow) {
        const CSerialDevice& device = m_devices[nRow];
        const std::string strStable = CPortIdentity::StableName(device, m_devices);
        const QString texts[] = {QString::fromStdString(device.strPath), QString::fromStdString(device.strIdentity),
                                 strStable.empty() ? QStringLiteral("（无，不能绑定）")
                                                   : QString::fromStdString(strStable)};
        for (int nColumn = 0; nColumn < 3; ++nColumn) {
            auto* pItem = new QTableWidgetItem(texts[nColumn]);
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
    const CSerialDevice& device = m_devices[rows.first().row()];
    const std::string strStable = CPortIdentity::StableName(device, m_devices);
    const int nPort = m_pPort->currentIndex() + 1;
    const CBindOutcome outcome = BindComPort(m_strPortsFolder.toStdString(), nPort, strStable, m_identity);
    if (outcome.eResult == EBindResult::kBound) {
        accept();
        return;
    }
    CMessageService::Alert(QString::fromStdString(BindOutcomeText(outcome, nPort, strStable)));
}
