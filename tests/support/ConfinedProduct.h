#pragma once

// A product with a change of every kind after the copy, for the confinement of its
// uninstallation. Each action and the first child of each holds only at the installation
// ([AT_INSTALL] == 1); the last child of each names [ONLY], which only the installation has.
// [ROOT] is a folder, [APP] a folder in it, [KEYS] a key of HKEY_CURRENT_USER.
namespace testsupport {

constexpr char kConfinedProduct[] = R"(<QuirnGroupInstallation>
  <Environment Condition="[AT_INSTALL] == 1">
    <Replace VarName="QUIRN_CONFINED_HOME" Condition="[AT_INSTALL] == 1">[APP]</Replace>
    <Append VarName="QUIRN_CONFINED_LIST">[APP]\bin</Append>
    <Append VarName="QUIRN_CONFINED_LIST">[ROOT]\[ONLY]\bin</Append>
  </Environment>
  <IniFiles Condition="[AT_INSTALL] == 1">
    <Add FileName="[APP]\conf\app.ini" Section="S" Key="K" Condition="[AT_INSTALL] == 1">new</Add>
    <Add FileName="[ROOT]\[ONLY]\app.ini" Section="S" Key="K">new</Add>
  </IniFiles>
  <ModifyFiles Condition="[AT_INSTALL] == 1">
    <File Path="[APP]\conf\hosts.txt" Command="AddAfter" Condition="[AT_INSTALL] == 1">[APP]\add.txt</File>
    <File Path="[ROOT]\[ONLY]\hosts.txt" Command="AddAfter">[APP]\add.txt</File>
  </ModifyFiles>
  <Shortcuts Condition="[AT_INSTALL] == 1">
    <Add Type="URL" Dest="[APP]\menu\sub" Target="https://example.com" Condition="[AT_INSTALL] == 1">App.url</Add>
    <Add Type="URL" Dest="[ROOT]\[ONLY]\menu" Target="https://example.com">Only.url</Add>
  </Shortcuts>
  <Firewall>
    <Application Target="[APP]\server.exe" Condition="[AT_INSTALL] == 1">Quirn Confined</Application>
    <Application Target="[ROOT]\[ONLY]\server.exe">Quirn Confined Only</Application>
  </Firewall>
  <AdditionalInstall Condition="[AT_INSTALL] == 1"><Registry>
    <AddValue Place="HKEY_CURRENT_USER" Path="[KEYS]\app" Value="V" ActionLog="1" Expand="[AT_INSTALL]"
      Condition="[AT_INSTALL] == 1">x</AddValue>
    <AddValue Place="HKEY_CURRENT_USER" Path="[KEYS]\[ONLY]" Value="V" ActionLog="1" Expand="1">x</AddValue>
  </Registry></AdditionalInstall>
</QuirnGroupInstallation>)";

} // namespace testsupport
