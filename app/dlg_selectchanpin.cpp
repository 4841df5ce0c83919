/*
 * Offers the product models in an editable combo box and in a list view that share one item model,
 * so both show the same entries. Signals carry a choice from either widget to the other, and the
 * combo box's index and text decide what is taken. On acceptance the chosen name goes first to
 * theAppData and then to theSCom, followed by the delay read from theAppData after it was given
 * the name.
 */
#include "app/dlg_selectchanpin.h"

#include "model/myproductorpara.h"
#include "comm/mylogservice.h"
#include "comm/myserialcommunication.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

CDlg_SelectChanPin::CDlg_SelectChanPin(QWidget* pParent) : QDialog(pParent) {
    setWindowTitle(QStringLiteral("用户版--请选择产品型号"));
    // A simple combo box: the edit field with the list permanently open below it.
    m_pList = new QComboBox(this);
    m_pList->setEditable(true);
    // Text confirmed with Enter must not become a new entry, or SelectedItem() would find a match
    // for whatever was typed.
    m_pList->setInsertPolicy(QComboBox::NoInsert);
    for (std::string_view strName : g_szChanPinNames)
        m_pList->addItem(QString::fromUtf8(strName.data(), static_cast<qsizetype>(strName.size())));
    m_pList->setCurrentIndex(0);
    auto* pOpenList = new QListView(this);
    pOpenList->setModel(m_pList->model());
    pOpenList->setCurrentIndex(m_pList->model()->index(0, 0));
    // Three rows, both frame edges and 4 spare pixels: 17-pixel rows with a 1-pixel frame give 51
    // + 2 + 4 = 57. Row 0 is measured, so the items must be in the model by now.
    pOpenList->setFixedHeight(pOpenList->sizeHintForRow(0) * 3 + 2 * pOpenList->frameWidth() + 4);
    connect(pOpenList, &QListView::clicked, this,
            [this](const QModelIndex& index) { m_pList->setCurrentIndex(index.row()); });
    connect(pOpenList, &QListView::doubleClicked, this, [this] { accept(); });
    // Setting the list's current row emits no clicked signal, so the two connections cannot chase
    // each other.
    connect(m_pList, &QComboBox::currentIndexChanged, pOpenList,
            [this, pOpenList](int nIndex) { pOpenList->setCurrentIndex(m_pList->model()->index(nIndex, 0)); });

    auto* pOk = new QPushButton(QStringLiteral("确定"), this);
    auto* pCancel = new QPushButton(QStringLiteral("取消"), this);
    pOk->setDefault(true);
    connect(pOk, &QPushButton::clicked, this, &CDlg_SelectChanPin::accept);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The edit field keeps Enter to itself; Enter there takes the selection too.
    connect(m_pList->lineEdit(), &QLineEdit::returnPressed, this, &CDlg_SelectChanPin::accept);

    auto* pFields = new QVBoxLayout;
    pFields->addWidget(new QLabel(QStringLiteral("产品型号"), this));
    pFields->addWidget(m_pList);
    pFields->addWidget(pOpenList);
    auto* pButtons = new QVBoxLayout;
    pButtons->addWidget(pOk);
    pButtons->addWidget(pCancel);
    pButtons->addStretch();
    auto* pLayout = new QHBoxLayout(this);
    pLayout->addLayout(pFields, 1);
    pLayout->addSpacing(10);
    pLayout->addLayout(pButtons);
    setMinimumWidth(340);
    m_pList->setFocus();
}

int CDlg_SelectChanPin::SelectedItem() const {
    const int nIndex = m_pList->currentIndex();
    // Typing alone leaves the index on the last entry chosen, so the text is compared as well:
    // with entry 0 current and "abc" in the field the result is -1.
    return nIndex >= 0 && m_pList->currentText() == m_pList->itemText(nIndex) ? nIndex : -1;
}

void CDlg_SelectChanPin::accept() {
    const int nIndex = SelectedItem();
    if (nIndex >= 0) {
        const std::string strName = m_pList->itemText(nIndex).toStdString();
        theLogService.WriteLog("theAppData.SetChanPinName");
        theAppData.SetChanPinName(strName);
        theLogService.WriteLog("theSCom.SetChanPinName");
        theSCom.SetChanPinName(strName);
        theLogService.WriteLog("theSCom.SetDelayTime_ByProduc");
        theSCom.SetDelayTime_ByProduc(theAppData.m_nProductDelay);
        theLogService.WriteLog("CDlg_SelectChanPin OK Finish");
    }
    // Also reached without a match: the dialog still ends as Accepted, and start-up goes on with
    // the model name theAppData already had.
    QDialog::accept();
}
