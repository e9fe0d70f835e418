; LUMOSetup.exe: the per-user setup program of LUMOLauncher.exe and LUMOUPdate.exe.
;
; One script for both setups; scripts/make-setup.sh runs it:
;   makensis -INPUTCHARSET UTF8 -DPROGRAMS=<folder of the two programs> -DOUTFILE=<setup.exe>
;            [-DTARGET=x86-unicode|amd64-unicode] [-DSIGN_COMMAND=<program signing %1>]
;            installer/LUMOSetup.nsi
; The version (of the setup, its entry and its version resource) is read from the launcher's
; version resource; SIGN_COMMAND, when given, signs the uninstaller before it is packed.
;
; Command line of the setup:
;   /S           silent: no window; exit code 0 on success, else the codes below, and the
;                reason in %TEMP%\LUMOSetup.log
;   /NOSTART     do not start LUMOUPdate.exe at the end (PC images)
;   /D=<folder>  install folder (last on the line, unquoted); default %LOCALAPPDATA%\LUMOZone,
;                or the folder of an earlier install
; Exit codes: 1 cancelled by the user, 2 the folder cannot be written, 3 a running program
; could not be ended, 4 a program file could not be written, 5 the registry could not be
; written. The uninstaller answers 3 and 4 in the same sense.

!ifndef PROGRAMS
  !error "PROGRAMS (the folder holding LUMOLauncher.exe and LUMOUPdate.exe) is not defined"
!endif
!ifndef OUTFILE
  !error "OUTFILE (the setup program to write) is not defined"
!endif
!ifndef TARGET
  !define TARGET x86-unicode
!endif
Target ${TARGET}

!include MUI2.nsh
!include FileFunc.nsh

!define PRODUCT "LUMO Zone"
!define PUBLISHER "LUMO Zone"
!define LAUNCHER_EXE "LUMOLauncher.exe"
!define UPDATER_EXE "LUMOUPdate.exe"
!define UNINSTALLER_EXE "LUMOUninstall.exe"
!define SETUP_LOG "$TEMP\LUMOSetup.log"
; The per-user auto-start entry, as the updater writes it: value "LUMOLauncher", data the
; quoted full path of the updater.
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "LUMOLauncher"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\LUMOZone"
; makensis works in the folder of this script.
!define ICON "../launcher/resources/art/lumo.ico"
!define FOLDER_REFUSED "설치 폴더에 쓸 수 없습니다. 쓰기 권한이 있는 폴더를 선택하세요. 폴더=$INSTDIR"

!getdllversion "${PROGRAMS}/${LAUNCHER_EXE}" LAUNCHER_VERSION_
!define VERSION "${LAUNCHER_VERSION_1}.${LAUNCHER_VERSION_2}.${LAUNCHER_VERSION_3}.${LAUNCHER_VERSION_4}"

; A Toolhelp process entry (PROCESSENTRY32W): its size and where the executable's name is.
!if ${NSIS_PTR_SIZE} > 4
  !define PROCESS_ENTRY_SIZE 568
  !define PROCESS_ENTRY_NAME 44
!else
  !define PROCESS_ENTRY_SIZE 556
  !define PROCESS_ENTRY_NAME 36
!endif
!define TH32CS_SNAPPROCESS 2
!define PROCESS_TERMINATE_SYNCHRONIZE 0x00100001
!define END_WAIT_MS 10000

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\LUMOZone"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!ifdef SIGN_COMMAND
  ; The uninstaller is written into the setup program; sign it before it is packed.
  !uninstfinalize '"${SIGN_COMMAND}" "%1"' = 0
!endif

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Korean"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_KOREAN} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_KOREAN} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_KOREAN} "FileDescription" "${PRODUCT} 설치 프로그램"
VIAddVersionKey /LANG=${LANG_KOREAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_KOREAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_KOREAN} "InternalName" "LUMOSetup"
VIAddVersionKey /LANG=${LANG_KOREAN} "OriginalFilename" "LUMOSetup.exe"
VIAddVersionKey /LANG=${LANG_KOREAN} "LegalCopyright" "${PUBLISHER}"

Var ExistingParent  ; the nearest folder above $INSTDIR that existed before the setup ran
Var CheckedFolder   ; the folder ExistingParent was found for
Var PlacedLauncher  ; 1 once the new launcher is in place (for putting the old one back)
Var PlacedUpdater

; ------------------------------------------------------------------------------------------
; Functions of both the setup and the uninstaller (the uninstaller's carry the "un." prefix).

!macro SHARED_FUNCTIONS un action
  ; Appends "yyyy-mm-dd hh:nn:ss <line>" to %TEMP%\LUMOSetup.log, in the ANSI code page like
  ; the programs' logs. The line is on the stack.
  Function ${un}WriteLog
    Exch $0
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    Push $6
    Push $7
    System::Call '*(&i2, &i2, &i2, &i2, &i2, &i2, &i2, &i2) p .r1'
    System::Call 'kernel32::GetLocalTime(p r1)'
    System::Call '*$1(&i2 .r2, &i2 .r3, &i2, &i2 .r4, &i2 .r5, &i2 .r6, &i2 .r7, &i2)'
    System::Free $1
    IntFmt $3 "%02d" $3
    IntFmt $4 "%02d" $4
    IntFmt $5 "%02d" $5
    IntFmt $6 "%02d" $6
    IntFmt $7 "%02d" $7
    ClearErrors
    FileOpen $1 "${SETUP_LOG}" a
    IfErrors done
    FileSeek $1 0 END
    FileWrite $1 "$2-$3-$4 $5:$6:$7 $0$\r$\n"
    FileClose $1
    done:
    Pop $7
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
  FunctionEnd

  ; Ends every process whose executable is named $R0 (letter case ignored) that this user
  ; may end, and waits until each has exited: a polite close cannot work, as the launcher
  ; refuses WM_CLOSE. $R7 = how many could not be ended. Uses $R1 to $R7.
  Function ${un}EndProgram
    StrCpy $R7 0
    System::Call 'kernel32::CreateToolhelp32Snapshot(i ${TH32CS_SNAPPROCESS}, i 0) p .R1'
    IntPtrCmp $R1 -1 done
    System::Alloc ${PROCESS_ENTRY_SIZE}
    Pop $R2
    System::Call '*$R2(i ${PROCESS_ENTRY_SIZE})'
    System::Call 'kernel32::Process32FirstW(p R1, p R2) i .R3'
    entry:
      IntCmp $R3 0 close
      IntPtrOp $R4 $R2 + ${PROCESS_ENTRY_NAME}
      System::Call '*$R4(&w260 .R5)'
      StrCmp $R5 $R0 0 next
      System::Call '*$R2(i, i, i .R6)'
      System::Call 'kernel32::OpenProcess(i ${PROCESS_TERMINATE_SYNCHRONIZE}, i 0, i R6) p .R4'
      ; A process that cannot be opened belongs to another user and holds none of our files.
      IntPtrCmp $R4 0 next
      System::Call 'kernel32::TerminateProcess(p R4, i 1)'
      System::Call 'kernel32::WaitForSingleObject(p R4, i ${END_WAIT_MS}) i .R5'
      System::Call 'kernel32::CloseHandle(p R4)'
      IntCmp $R5 0 next
      IntOp $R7 $R7 + 1
    next:
      System::Call 'kernel32::Process32NextW(p R1, p R2) i .R3'
      Goto entry
    close:
    System::Free $R2
    System::Call 'kernel32::CloseHandle(p R1)'
    done:
  FunctionEnd

  ; Ends the updater first (a retrying updater would start the launcher again), then the
  ; launcher. $R9 = "" or the reason why not.
  Function ${un}EndPrograms
    StrCpy $R9 ""
    StrCpy $R0 "${UPDATER_EXE}"
    Call ${un}EndProgram
    IntCmp $R7 0 +3
    StrCpy $R9 "실행 중인 프로그램을 종료할 수 없습니다. 프로그램=$R0"
    Return
    StrCpy $R0 "${LAUNCHER_EXE}"
    Call ${un}EndProgram
    IntCmp $R7 0 +2
    StrCpy $R9 "실행 중인 프로그램을 종료할 수 없습니다. 프로그램=$R0"
  FunctionEnd

  ; Stops with exit code $R8 and the reason $R9: the log line, a message box (none when
  ; silent), nothing the setup made left behind.
  Function ${un}Fail
    !if "${un}" == ""
      Call RemoveWhatWasMade
    !endif
    Push "(오류)${action} 실패(코드 $R8): $R9"
    Call ${un}WriteLog
    MessageBox MB_OK|MB_ICONSTOP "$R9" /SD IDOK
    SetErrorLevel $R8
    Quit
  FunctionEnd
!macroend

!insertmacro SHARED_FUNCTIONS "" "설치"
!insertmacro SHARED_FUNCTIONS "un." "제거"

; ------------------------------------------------------------------------------------------
; Setup

; A folder given with /D= that cannot be a folder (a file on its path) is silently replaced
; by the default one before this runs; a café that asked for C:\LUMO must not find the
; programs elsewhere, so that is refused here like any folder that cannot be written. The
; command line the setup was started with still holds the /D= its own copy has cut off.
Function .onInit
  System::Call 'kernel32::GetCommandLineW() t .R0'
  StrLen $R1 $R0
  StrCpy $R2 0
  scan:
    IntCmp $R2 $R1 done 0 done
    StrCpy $R3 $R0 4 $R2
    StrCmpS $R3 " /D=" found
    IntOp $R2 $R2 + 1
    Goto scan
  found:
    IntOp $R2 $R2 + 4
    StrCpy $R3 $R0 "" $R2
    StrCmp $R3 $INSTDIR done
    StrCpy $INSTDIR $R3
    StrCpy $ExistingParent $INSTDIR
    StrCpy $R8 2
    StrCpy $R9 "${FOLDER_REFUSED}"
    Call Fail
  done:
FunctionEnd

; Makes $INSTDIR and proves that a file can be written in it. $R9 = "" or the reason; a
; folder that cannot be written is left as it was found (every level made here removed).
Function CheckFolder
  StrCpy $R9 ""
  ; The wizard checks the folder when its page is left, the install once more: what existed
  ; is what existed before the first check.
  StrCmp $CheckedFolder $INSTDIR made
  StrCpy $CheckedFolder $INSTDIR
  StrCpy $ExistingParent $INSTDIR
  parent:
    IfFileExists "$ExistingParent\*.*" made
    ${GetParent} $ExistingParent $ExistingParent
    StrCmp $ExistingParent "" made parent
  made:
  ClearErrors
  CreateDirectory "$INSTDIR"
  IfErrors refused
  FileOpen $R1 "$INSTDIR\LUMOSetup.write.tmp" w
  IfErrors refused
  FileClose $R1
  Delete "$INSTDIR\LUMOSetup.write.tmp"
  IfErrors refused
  Return
  refused:
    StrCpy $R9 "${FOLDER_REFUSED}"
    Call RemoveWhatWasMade
FunctionEnd

; Removes the staged programs and the folders this setup made, deepest first; a folder that
; holds anything stays.
Function RemoveWhatWasMade
  Delete "$INSTDIR\${LAUNCHER_EXE}.lumotmp"
  Delete "$INSTDIR\${UPDATER_EXE}.lumotmp"
  StrCpy $R1 $INSTDIR
  up:
    StrCmp $R1 $ExistingParent done
    StrCmp $R1 "" done
    RMDir $R1
    ${GetParent} $R1 $R1
    Goto up
  done:
FunctionEnd

Function DirectoryLeave
  Call CheckFolder
  StrCmp $R9 "" done
  MessageBox MB_OK|MB_ICONEXCLAMATION "$R9"
  Abort
  done:
FunctionEnd

; Moves the staged program $R0.lumotmp over $R0, the old one kept aside as $R0.lumoold.
; Error flag set when it could not.
Function PlaceProgram
  Delete "$INSTDIR\$R0.lumoold"
  ClearErrors
  IfFileExists "$INSTDIR\$R0" 0 +2
  Rename "$INSTDIR\$R0" "$INSTDIR\$R0.lumoold"
  IfErrors done
  Rename "$INSTDIR\$R0.lumotmp" "$INSTDIR\$R0"
  IfErrors 0 done
  ; Put the old one back; the error flag stays set.
  IfFileExists "$INSTDIR\$R0.lumoold" 0 done
  Rename "$INSTDIR\$R0.lumoold" "$INSTDIR\$R0"
  SetErrors
  done:
FunctionEnd

; Puts the old program $R0 back after a failed install ($R1 = 1 when the new one was placed).
Function PutBackProgram
  StrCmp $R1 1 0 done
  Delete "$INSTDIR\$R0"
  IfFileExists "$INSTDIR\$R0.lumoold" 0 done
  Rename "$INSTDIR\$R0.lumoold" "$INSTDIR\$R0"
  done:
FunctionEnd

Section "Install"
  SetShellVarContext current
  StrCpy $PlacedLauncher 0
  StrCpy $PlacedUpdater 0

  Call CheckFolder
  StrCpy $R8 2
  StrCmp $R9 "" 0 fail

  ; Over an earlier install: end what runs from it before its files are replaced.
  Call EndPrograms
  StrCpy $R8 3
  StrCmp $R9 "" 0 fail

  ; Both programs are staged beside their targets first, then moved in; the old ones stay
  ; aside until both are in.
  StrCpy $R8 4
  SetOutPath "$INSTDIR"
  ; A file that cannot be written is skipped without a question (even in the wizard) and
  ; sets the error flag, as does a stale staged copy that cannot be deleted.
  SetOverwrite try
  ClearErrors
  Delete "$INSTDIR\${LAUNCHER_EXE}.lumotmp"
  Delete "$INSTDIR\${UPDATER_EXE}.lumotmp"
  File "/oname=${LAUNCHER_EXE}.lumotmp" "${PROGRAMS}/${LAUNCHER_EXE}"
  File "/oname=${UPDATER_EXE}.lumotmp" "${PROGRAMS}/${UPDATER_EXE}"
  SetOverwrite on
  StrCpy $R9 "프로그램 파일을 쓸 수 없습니다. 폴더=$INSTDIR"
  IfErrors fail
  IfFileExists "$INSTDIR\${LAUNCHER_EXE}.lumotmp" 0 fail
  IfFileExists "$INSTDIR\${UPDATER_EXE}.lumotmp" 0 fail

  StrCpy $R0 "${LAUNCHER_EXE}"
  Call PlaceProgram
  StrCpy $R9 "파일을 교체할 수 없습니다. 파일=$INSTDIR\$R0"
  IfErrors fail
  StrCpy $PlacedLauncher 1
  StrCpy $R0 "${UPDATER_EXE}"
  Call PlaceProgram
  StrCpy $R9 "파일을 교체할 수 없습니다. 파일=$INSTDIR\$R0"
  IfErrors putback
  StrCpy $PlacedUpdater 1
  Delete "$INSTDIR\${LAUNCHER_EXE}.lumoold"
  Delete "$INSTDIR\${UPDATER_EXE}.lumoold"

  ClearErrors
  WriteUninstaller "$INSTDIR\${UNINSTALLER_EXE}"
  StrCpy $R9 "파일을 쓸 수 없습니다. 파일=$INSTDIR\${UNINSTALLER_EXE}"
  IfErrors fail

  StrCpy $R8 5
  ClearErrors
  WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\${UPDATER_EXE}"'
  StrCpy $R9 "레지스트리에 쓸 수 없습니다. 키=HKCU\${RUN_KEY}"
  IfErrors fail
  ${GetSize} "$INSTDIR" "/S=0K" $R1 $R2 $R3
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${LAUNCHER_EXE}",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER_EXE}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER_EXE}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $R1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  StrCpy $R9 "레지스트리에 쓸 수 없습니다. 키=HKCU\${UNINSTALL_KEY}"
  IfErrors fail

  Push "(정보)설치 완료. 폴더=$INSTDIR 버전=${VERSION}"
  Call WriteLog

  ; The updater checks for an update and starts the launcher, as at every logon.
  ${GetParameters} $R1
  ClearErrors
  ${GetOptions} $R1 "/NOSTART" $R2
  IfErrors 0 +2
  Exec '"$INSTDIR\${UPDATER_EXE}"'
  Return

  putback:
    StrCpy $R0 "${LAUNCHER_EXE}"
    StrCpy $R1 $PlacedLauncher
    Call PutBackProgram
  fail:
    Call Fail
SectionEnd

; ------------------------------------------------------------------------------------------
; Uninstaller

; Deletes the value $R1 of key $R0 (under HKCU) when its data $R2 names this install's
; updater ($R3), with or without quotes: a value of another install stays.
Function un.DeleteIfOurs
  StrLen $R4 $R3
  StrCpy $R5 $R2 $R4
  StrCmp $R5 $R3 delete
  StrCpy $R5 $R2 $R4 1
  StrCmp $R5 $R3 0 done
  delete:
    DeleteRegValue HKCU $R0 $R1
  done:
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.EndPrograms
  StrCpy $R8 3
  StrCmp $R9 "" 0 fail

  Delete "$INSTDIR\${LAUNCHER_EXE}"
  Delete "$INSTDIR\${UPDATER_EXE}"
  ; What an update or a setup left beside its files: staged copies and old programs.
  Delete "$INSTDIR\*.lumotmp"
  Delete "$INSTDIR\*.lumoold"
  RMDir /r "$INSTDIR\tmp"
  RMDir /r "$INSTDIR\LUMOLog"
  RMDir /r "$INSTDIR\logs"
  Delete "$INSTDIR\${UNINSTALLER_EXE}"

  ReadRegStr $R2 HKCU "${RUN_KEY}" "${RUN_VALUE}"
  StrCpy $R0 "${RUN_KEY}"
  StrCpy $R1 "${RUN_VALUE}"
  StrCpy $R3 "$INSTDIR\${UPDATER_EXE}"
  Call un.DeleteIfOurs
  ; The entry belongs to the install it names; a later install elsewhere keeps its own.
  ReadRegStr $R2 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  StrCmp $R2 $INSTDIR 0 +2
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ; Files a later package added stay, and so does the folder then.
  RMDir "$INSTDIR"

  StrCpy $R8 4
  StrCpy $R9 "파일을 삭제할 수 없습니다. 파일=$INSTDIR\${LAUNCHER_EXE}"
  IfFileExists "$INSTDIR\${LAUNCHER_EXE}" fail
  StrCpy $R9 "파일을 삭제할 수 없습니다. 파일=$INSTDIR\${UPDATER_EXE}"
  IfFileExists "$INSTDIR\${UPDATER_EXE}" fail
  Push "(정보)제거 완료. 폴더=$INSTDIR"
  Call un.WriteLog
  Return

  fail:
    Call un.Fail
SectionEnd
