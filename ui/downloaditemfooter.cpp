/*
 * Builds the download list's footer from its generated form, which it owns and deletes.
 */
#include "ui/downloaditemfooter.h"

#include "ui_downloaditemfooter.h"

DownloadItemFooter::DownloadItemFooter(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_DownloadItemFooter)
{
    ui->setupUi(this);
}

DownloadItemFooter::~DownloadItemFooter()
{
    delete ui;
}
