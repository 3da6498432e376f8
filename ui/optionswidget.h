#pragma once

#include <QWidget>

class FillWidget;
class Ui_OptionsWidget;

// The options page: interface language, confirmations, the latest version. Every change
// goes to the settings at once; they reach config.cfg at shutdown.
class OptionsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit OptionsWidget(QWidget* parent = nullptr);
    ~OptionsWidget() override;

    // Brings every control in line with the settings.
    void loadSettings();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void on_close_ignore_cb_clicked();
    void on_remove_ignore_cb_clicked();
    void on_tray_ignore_cb_clicked();
    void on_auto_find_ignore_cb_clicked();
    void on_l_en_clicked();
    void on_l_es_clicked();
    void on_l_de_clicked();
    void on_l_ru_clicked();
    void on_l_fr_clicked();
    void on_update_btn_clicked();
    void slot_update_language();

private:
    // Checks the radio button of the language code. An unknown code leaves the button
    // checked before checked: the buttons are exclusive, and one is never unchecked alone.
    void checkLanguage(const QString& code);
    // The code of the checked radio button, "en" when none of the others is checked.
    QString selectedLanguage() const;
    // Switches to the checked language under the cover.
    void switchLanguage();

    Ui_OptionsWidget* ui;
    // Laid over the page's parent while the language changes.
    FillWidget* fill;
};
