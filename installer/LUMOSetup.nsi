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
;   /FORCE       install even over a newer install (its launcher's file version is higher)
;   /CACHE=<address>  the café's cache server, http://server:port/ (see IsCacheAddress),
;                written to LUMOUPdate.ini beside the programs, where the updater reads it;
;                /CACHE= alone removes that file; without the option it stays as it is
;   /D=<folder>  install folder (last on the line, unquoted, a trailing backslash allowed);
;                default %LOCALAPPDATA%\LUMOZone, or the folder of an earlier install
; Exit codes: 1 cancelled by the user, 2 the folder cannot be written, 3 a running program
; could not be ended, 4 a program file could not be written (the old programs are back in
; place), or, with the new programs in, the uninstaller or LUMOUPdate.ini could not be written
; or removed, 5 the registry could not be written, 6 after a failed install a program could
; not be put back (the folder holds the new file and the old one as <name>.lumoold, and the
; install record, by which the updater's next start puts the old programs back; the log names
; it), 7 a newer install is there and /FORCE was not given (nothing changed), 8 the /CACHE=
; value is not a cache address (nothing changed). The uninstaller answers 3, and 4 when a
; program could not be deleted (nothing else removed: it can run again).
;
; Moving or deleting a program file that another program holds (a virus scanner: sharing or
; lock violation, access denied) is tried again after 50 ms, then after twice as long each
; time up to 2 s, for at most 20 s of waiting in all per install or uninstall; putting the old
; programs back after a failed install may wait another 20 s. Each step that had to wait
; writes one line naming the file and the system's reason.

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
!include LogicLib.nsh
!include WordFunc.nsh

!define PRODUCT "LUMO Zone"
!define PUBLISHER "LUMO Zone"
!define LAUNCHER_EXE "LUMOLauncher.exe"
!define UPDATER_EXE "LUMOUPdate.exe"
!define UNINSTALLER_EXE "LUMOUninstall.exe"
; The record of an install, in the updater's format (updater/package/InstallRecord.h): the
; updater writes it while it installs a package, the setup while it moves the programs in, and
; every start of the updater finishes or undoes the install it names.
!define INSTALL_RECORD "LUMOInstall.journal"
; The record of an install that is finished, renamed from INSTALL_RECORD in one write-through
; step: that rename is the install's commit point, and the old programs go only after it.
!define FINISHED_RECORD "LUMOInstall.finished"
; The café's cache server, in the updater's format (updater/CacheSetting.h): "[cache]" and
; "address=<address>", ASCII, CR LF.
!define CACHE_SETTING "LUMOUPdate.ini"
; The highest serial of the version file the updater has accepted (updater/package/SerialStore.h).
!define SERIAL_STORE "LUMOSerial.dat"
; The updater's draw and run id of its reports, for the launcher (updater/Reports.h).
!define REPORT_DRAW "LUMOReport.dat"
!define CACHE_REFUSED "캐시 서버 주소가 올바르지 않습니다. 형식=http://서버:포트/ 주소="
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
; A file held by another program: the system's answers that are worth waiting out, and how.
!define ERROR_ACCESS_DENIED 5
!define ERROR_SHARING_VIOLATION 32
!define ERROR_LOCK_VIOLATION 33
!define HELD_WAIT_FIRST_MS 50
!define HELD_WAIT_LONGEST_MS 2000
!define HELD_WAIT_TOTAL_MS 20000
!define MOVEFILE_REPLACE_EXISTING_WRITE_THROUGH 9
!define FILE_ATTRIBUTE_REPARSE_POINT 0x400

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
Var AsideLauncher   ; 1 once the old launcher is moved aside as .lumoold
Var PlacedLauncher  ; 1 once the new launcher is in place
Var AsideUpdater
Var PlacedUpdater
Var WaitLeft        ; milliseconds the run may still wait for held files
Var CacheGiven      ; 1 when /CACHE= is on the command line
Var CacheAddress    ; its value ("" removes the setting)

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

  ; The system's text for the error code on the stack, as "<text> (<code>)", on the stack.
  Function ${un}SystemReason
    Exch $0
    Push $1
    Push $2
    System::Call 'kernel32::FormatMessageW(i 0x1200, p 0, i r0, i 0, w .r1, i ${NSIS_MAX_STRLEN}, p 0) i .r2'
    ${If} $2 = 0
      StrCpy $1 ""
    ${EndIf}
    ; Without the line break and the full stop the text ends with.
    ${Do}
      StrCpy $2 $1 1 -1
      ${If} $2 == "$\r"
      ${OrIf} $2 == "$\n"
      ${OrIf} $2 == " "
      ${OrIf} $2 == "."
        StrCpy $1 $1 -1
      ${Else}
        ${ExitDo}
      ${EndIf}
    ${Loop}
    ${If} $1 == ""
      StrCpy $0 "($0)"
    ${Else}
      StrCpy $0 "$1 ($0)"
    ${EndIf}
    Pop $2
    Pop $1
    Exch $0
  FunctionEnd

  ; Moves a file (replacing the target, written through to the disk), or deletes it when the
  ; target is "". Stack in: the file, then the target; out: 0 or the system's error code.
  ; A file another program holds is tried again, waiting 50 ms, then twice as long each time
  ; up to 2 s, while $WaitLeft lasts; a step that waited writes one line with the file and the
  ; system's reason.
  Function ${un}FileStep
    Exch $1  ; the target
    Exch
    Exch $0  ; the file
    Push $2  ; the system's answer
    Push $3  ; the next wait
    Push $4  ; waited on this step
    Push $5
    Push $6  ; the answer that was waited out
    StrCpy $3 ${HELD_WAIT_FIRST_MS}
    StrCpy $4 0
    ${Do}
      ${If} $1 == ""
        System::Call 'kernel32::DeleteFileW(w r0) i .r5 ?e'
      ${Else}
        System::Call 'kernel32::MoveFileExW(w r0, w r1, i ${MOVEFILE_REPLACE_EXISTING_WRITE_THROUGH}) i .r5 ?e'
      ${EndIf}
      Pop $2
      ${If} $5 <> 0
        StrCpy $2 0
        ${ExitDo}
      ${EndIf}
      ${IfNot} $2 = ${ERROR_SHARING_VIOLATION}
      ${AndIfNot} $2 = ${ERROR_LOCK_VIOLATION}
      ${AndIfNot} $2 = ${ERROR_ACCESS_DENIED}
        ${ExitDo}
      ${EndIf}
      StrCpy $6 $2
      ${If} $WaitLeft <= 0
        ${ExitDo}
      ${EndIf}
      ${If} $3 > $WaitLeft
        StrCpy $3 $WaitLeft
      ${EndIf}
      Sleep $3
      IntOp $WaitLeft $WaitLeft - $3
      IntOp $4 $4 + $3
      IntOp $3 $3 * 2
      ${If} $3 > ${HELD_WAIT_LONGEST_MS}
        StrCpy $3 ${HELD_WAIT_LONGEST_MS}
      ${EndIf}
    ${Loop}
    ${If} $4 > 0
      Push $6
      Call ${un}SystemReason
      Pop $6
      ${If} $2 = 0
        Push "(정보)사용 중인 파일을 기다렸다가 처리했습니다. 파일=$0 이유=$6 대기=$4ms"
      ${Else}
        Push "(오류)사용 중인 파일을 처리할 수 없습니다. 파일=$0 이유=$6 대기=$4ms"
      ${EndIf}
      Call ${un}WriteLog
    ${EndIf}
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Exch $2  ; the answer on the stack, over the saved $0 and $1
    Exch
    Pop $0
    Exch
    Pop $1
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

; The path on the stack without the backslashes it ends with ("C:\" gives "C:").
Function TrimBackslashes
  Exch $0
  Push $1
  ${Do}
    StrCpy $1 $0 1 -1
    ${If} $1 != "\"
      ${ExitDo}
    ${EndIf}
    StrCpy $0 $0 -1
  ${Loop}
  Pop $1
  Exch $0
FunctionEnd

; A folder given with /D= that cannot be a folder (a file on its path) is silently replaced
; by the default one before this runs; a café that asked for C:\LUMO must not find the
; programs elsewhere, so that is refused here like any folder that cannot be written. The
; command line the setup was started with still holds the /D= its own copy has cut off; the
; setup drops a trailing backslash from the folder it was given ("D:\LUMO\" is "D:\LUMO").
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
    Push $R3
    Call TrimBackslashes
    Pop $R4
    Push $INSTDIR
    Call TrimBackslashes
    Pop $R5
    StrCmp $R4 $R5 done
    StrCpy $INSTDIR $R3
    StrCpy $ExistingParent $INSTDIR
    StrCpy $R8 2
    StrCpy $R9 "${FOLDER_REFUSED}"
    Call Fail
  done:
  ; A cache address that is not one is refused before anything is done.
  Call ReadCacheOption
  ${If} $CacheGiven = 1
  ${AndIf} $CacheAddress != ""
    Push $CacheAddress
    Call IsCacheAddress
    Pop $R1
    ${If} $R1 != 1
      StrCpy $ExistingParent $INSTDIR
      StrCpy $R8 8
      StrCpy $R9 "${CACHE_REFUSED}$CacheAddress"
      Call Fail
    ${EndIf}
  ${EndIf}
FunctionEnd

; /CACHE= on the setup's command line: $CacheGiven = 1 when it is there, with its value in
; $CacheAddress ("" for "/CACHE=" alone), else 0. NSIS's own option reading would cut the
; value at its next "/", so the line is read here as .onInit reads /D=: the option stands
; after a blank as /CACHE=value, "/CACHE=value" or /CACHE="value" (letter case ignored, as
; for /NOSTART and /FORCE); a value without quotes ends at the next blank, a quoted one at its
; closing quote. The first one counts, and nothing from /D= on is read (the folder is the rest
; of the line).
Function ReadCacheOption
  StrCpy $CacheGiven 0
  StrCpy $CacheAddress ""
  System::Call 'kernel32::GetCommandLineW() t .R0'
  StrLen $R1 $R0
  StrCpy $R2 0
  ${Do}
    ${If} $R2 >= $R1
      Return
    ${EndIf}
    StrCpy $R3 $R0 4 $R2
    ${If} $R3 S== " /D="
      Return
    ${EndIf}
    StrCpy $R3 $R0 8 $R2
    ${If} $R3 == " /CACHE="
      StrCpy $R4 " "  ; what ends the value
      IntOp $R2 $R2 + 8
      ${ExitDo}
    ${EndIf}
    StrCpy $R3 $R0 9 $R2
    ${If} $R3 == ' "/CACHE='
      StrCpy $R4 '"'
      IntOp $R2 $R2 + 9
      ${ExitDo}
    ${EndIf}
    IntOp $R2 $R2 + 1
  ${Loop}
  StrCpy $CacheGiven 1
  StrCpy $R3 $R0 1 $R2
  ${If} $R4 == " "
  ${AndIf} $R3 == '"'
    StrCpy $R4 '"'
    IntOp $R2 $R2 + 1
  ${EndIf}
  ${Do}
    StrCpy $R3 $R0 1 $R2
    ${If} $R3 == ""
    ${OrIf} $R3 == $R4
      ${ExitDo}
    ${EndIf}
    ${If} $R4 == " "
    ${AndIf} $R3 == "$\t"
      ${ExitDo}
    ${EndIf}
    StrCpy $CacheAddress "$CacheAddress$R3"
    IntOp $R2 $R2 + 1
  ${Loop}
FunctionEnd

; The kind of the character on the stack, on the stack: "d" a digit, "a" an ASCII letter, the
; character itself for "-", ".", ":" and "/", else "x". Compared case-sensitively one by one:
; the system's case-blind comparison would take other letters for ASCII ones.
Function CacheCharKind
  Exch $0
  Push $1
  Push $2
  StrCpy $1 0
  ${Do}
    StrCpy $2 "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-.:/" 1 $1
    ${If} $2 == ""
    ${OrIf} $2 S== $0
      ${ExitDo}
    ${EndIf}
    IntOp $1 $1 + 1
  ${Loop}
  ${If} $2 == ""
    StrCpy $0 "x"
  ${ElseIf} $1 < 10
    StrCpy $0 "d"
  ${ElseIf} $1 < 62
    StrCpy $0 "a"
  ${EndIf}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Whether the text on the stack is a cache address, by the updater's rule
; (NormaliseCacheAddress in updater/CacheSetting.h): "http://" (any letter case), a host, an
; optional ":port", an optional "/", nothing else. The host is a name of letters, digits, "-"
; and "." (at most 253 characters, labels of 1 to 63 that neither begin nor end with "-") or,
; when its last label is all digits, four numbers 0 to 255; the port is 1 to 65535; numbers
; have no leading zero. "1" or "0" on the stack.
Function IsCacheAddress
  Exch $0  ; the text, then what is left of it
  Push $1  ; a character, then the answer
  Push $2  ; its kind
  Push $3  ; position in $0
  Push $4  ; the current label
  Push $5  ; 1 while the current label is all digits
  Push $6  ; labels ended
  Push $7  ; 1 while every ended label is a number 0 to 255
  Push $8
  StrCpy $1 $0 7
  StrCmp $1 "http://" 0 refused
  StrCpy $0 $0 "" 7
  StrCpy $1 $0 1 -1
  ${If} $1 == "/"
    StrCpy $0 $0 -1
  ${EndIf}
  StrCpy $3 0
  StrCpy $4 ""
  StrCpy $5 1
  StrCpy $6 0
  StrCpy $7 1
  ; The host, label by label, up to ":" or the end.
  ${Do}
    StrCpy $1 $0 1 $3
    ${If} $1 == ""
    ${OrIf} $1 == "."
    ${OrIf} $1 == ":"
      ; A label ends: 1 to 63 characters, no "-" at either end; a number or not.
      StrCmp $4 "" refused
      StrLen $8 $4
      IntCmp $8 63 0 0 refused
      StrCpy $8 $4 1
      StrCmp $8 "-" refused
      StrCpy $8 $4 1 -1
      StrCmp $8 "-" refused
      StrLen $8 $4
      ${If} $5 = 0
      ${OrIf} $8 > 3
        StrCpy $7 0
      ${Else}
        StrCpy $8 $4 1
        ${If} $8 == "0"
        ${AndIf} $4 != "0"
          StrCpy $7 0
        ${ElseIf} $4 > 255
          StrCpy $7 0
        ${EndIf}
      ${EndIf}
      IntOp $6 $6 + 1
      ${If} $1 != "."
        ${ExitDo}
      ${EndIf}
      StrCpy $4 ""
      StrCpy $5 1
    ${Else}
      Push $1
      Call CacheCharKind
      Pop $2
      ${If} $2 == "a"
      ${OrIf} $2 == "-"
        StrCpy $5 0
      ${ElseIf} $2 != "d"
        Goto refused
      ${EndIf}
      StrCpy $4 "$4$1"
    ${EndIf}
    IntOp $3 $3 + 1
  ${Loop}
  IntCmp $3 253 0 0 refused
  ; A name never ends in a number: such a host is an IPv4 address or nothing.
  ${If} $5 = 1
    IntCmp $6 4 0 refused refused
    IntCmp $7 1 0 refused refused
  ${EndIf}
  ; The port.
  ${If} $1 == ":"
    IntOp $3 $3 + 1
    StrCpy $0 $0 "" $3
    StrCmp $0 "" refused
    StrLen $8 $0
    IntCmp $8 5 0 0 refused
    StrCpy $1 $0 1
    StrCmp $1 "0" refused
    StrCpy $3 0
    ${DoWhile} $3 < $8
      StrCpy $1 $0 1 $3
      Push $1
      Call CacheCharKind
      Pop $2
      StrCmp $2 "d" 0 refused
      IntOp $3 $3 + 1
    ${Loop}
    IntCmp $0 65535 0 0 refused
  ${EndIf}
  StrCpy $1 1
  Goto done
  refused:
    StrCpy $1 0
  done:
  StrCpy $0 $1
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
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

; Removes the staged programs, record and setting and the folders this setup made, deepest
; first; a folder that holds anything stays.
Function RemoveWhatWasMade
  Delete "$INSTDIR\${LAUNCHER_EXE}.lumotmp"
  Delete "$INSTDIR\${UPDATER_EXE}.lumotmp"
  Delete "$INSTDIR\${INSTALL_RECORD}.lumotmp"
  Delete "$INSTDIR\${CACHE_SETTING}.lumotmp"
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

; Writes the install record of the two programs, in the order PlaceProgram moves them in, each
; "replace" when a program of that name is there now, else "add": as <record>.lumotmp, flushed
; to the disk, then moved to its name in one write-through step, so it is there whole or not
; at all. $R9 = "" or the reason why not.
!macro RECORD_LINE handle name
  ${If} ${FileExists} "$INSTDIR\${name}"
    FileWrite ${handle} "replace ${name}$\r$\n"
  ${Else}
    FileWrite ${handle} "add ${name}$\r$\n"
  ${EndIf}
!macroend
Function WriteInstallRecord
  StrCpy $R9 "파일을 쓸 수 없습니다. 파일=$INSTDIR\${INSTALL_RECORD}"
  ClearErrors
  FileOpen $R1 "$INSTDIR\${INSTALL_RECORD}.lumotmp" w
  IfErrors done
  FileWrite $R1 "LUMOINSTALL 1$\r$\n"
  !insertmacro RECORD_LINE $R1 "${LAUNCHER_EXE}"
  !insertmacro RECORD_LINE $R1 "${UPDATER_EXE}"
  FileWrite $R1 "end 2$\r$\n"
  ; FileOpen's handle is the system's: its data reaches the disk before the record is named.
  System::Call 'kernel32::FlushFileBuffers(p R1) i .R2'
  FileClose $R1
  IfErrors done
  IntCmp $R2 0 done
  Push "$INSTDIR\${INSTALL_RECORD}.lumotmp"
  Push "$INSTDIR\${INSTALL_RECORD}"
  Call FileStep
  Pop $R2
  StrCmp $R2 0 0 done
  StrCpy $R9 ""
  done:
FunctionEnd

; Moves the staged program $R0.lumotmp over $R0, the old one kept aside as $R0.lumoold.
; $R2 = 0, or the system's error code of the move that failed; $R3 = 1 when the old program
; was moved aside, $R4 = 1 when the new one is in place.
Function PlaceProgram
  StrCpy $R2 0
  StrCpy $R3 0
  StrCpy $R4 0
  Delete "$INSTDIR\$R0.lumoold"
  ${If} ${FileExists} "$INSTDIR\$R0"
    Push "$INSTDIR\$R0"
    Push "$INSTDIR\$R0.lumoold"
    Call FileStep
    Pop $R2
    ${If} $R2 <> 0
      Return
    ${EndIf}
    StrCpy $R3 1
  ${EndIf}
  Push "$INSTDIR\$R0.lumotmp"
  Push "$INSTDIR\$R0"
  Call FileStep
  Pop $R2
  ${If} $R2 = 0
    StrCpy $R4 1
  ${EndIf}
FunctionEnd

; After a failed install, puts the program $R0 back as it was ($R3 = 1 when the old one was
; moved aside, $R4 = 1 when the new one was placed): the old one over the new one, or the new
; one deleted when there was none. $R2 = 0, or the system's error code when it could not.
Function PutBackProgram
  StrCpy $R2 0
  ${If} $R3 = 1
    Push "$INSTDIR\$R0.lumoold"
    Push "$INSTDIR\$R0"
    Call FileStep
    Pop $R2
  ${ElseIf} $R4 = 1
    Push "$INSTDIR\$R0"
    Push ""
    Call FileStep
    Pop $R2
  ${EndIf}
FunctionEnd

; Refuses ($R9 = the reason, else "") to replace a newer install with older programs, unless
; /FORCE is given: the installed version is the file version of the launcher in the folder.
; A launcher without a readable version is replaced.
Function CheckInstalledVersion
  StrCpy $R9 ""
  ${IfNot} ${FileExists} "$INSTDIR\${LAUNCHER_EXE}"
    Return
  ${EndIf}
  ClearErrors
  GetDLLVersion "$INSTDIR\${LAUNCHER_EXE}" $R1 $R2
  ${If} ${Errors}
    Return
  ${EndIf}
  IntOp $R3 $R1 >> 16
  IntOp $R3 $R3 & 0xFFFF
  IntOp $R4 $R1 & 0xFFFF
  IntOp $R5 $R2 >> 16
  IntOp $R5 $R5 & 0xFFFF
  IntOp $R6 $R2 & 0xFFFF
  StrCpy $R1 "$R3.$R4.$R5.$R6"
  ${VersionCompare} $R1 "${VERSION}" $R2
  ${If} $R2 != 1
    Return
  ${EndIf}
  ${GetParameters} $R3
  ClearErrors
  ${GetOptions} $R3 "/FORCE" $R4
  ${If} ${Errors}
    StrCpy $R9 "더 새로운 버전이 설치되어 있습니다. 설치된 버전=$R1 설치할 버전=${VERSION}"
  ${Else}
    Push "(정보)더 새로운 버전 위에 설치합니다(/FORCE). 설치된 버전=$R1 설치할 버전=${VERSION}"
    Call WriteLog
  ${EndIf}
FunctionEnd

; Writes the cache setting of /CACHE=<address> (checked in .onInit) as <setting>.lumotmp,
; moved to its name in one step, so the updater never reads half of it; /CACHE= alone deletes
; it; without /CACHE= it stays as it is. $R9 = "" or the reason why not.
Function WriteCacheSetting
  StrCpy $R9 ""
  ${If} $CacheGiven != 1
    Return
  ${EndIf}
  StrCpy $R1 "$INSTDIR\${CACHE_SETTING}"
  ${If} $CacheAddress == ""
    ${IfNot} ${FileExists} $R1
      Return
    ${EndIf}
    Push $R1
    Push ""
    Call FileStep
    Pop $R2
    ${If} $R2 <> 0
      Push $R2
      Call SystemReason
      Pop $R2
      StrCpy $R9 "파일을 삭제할 수 없습니다. 파일=$R1 이유=$R2"
      Return
    ${EndIf}
    Push "(정보)캐시 서버 설정을 지웠습니다. 파일=$R1"
    Call WriteLog
    Return
  ${EndIf}
  StrCpy $R9 "파일을 쓸 수 없습니다. 파일=$R1"
  ClearErrors
  FileOpen $R2 "$R1.lumotmp" w
  IfErrors done
  FileWrite $R2 "[cache]$\r$\naddress=$CacheAddress$\r$\n"
  FileClose $R2
  IfErrors failed
  Push "$R1.lumotmp"
  Push $R1
  Call FileStep
  Pop $R2
  StrCmp $R2 0 0 failed
  StrCpy $R9 ""
  Push "(정보)캐시 서버를 설정했습니다. 주소=$CacheAddress"
  Call WriteLog
  Return
  failed:
    Delete "$R1.lumotmp"
  done:
FunctionEnd

; The programs' size for the entry among installed programs, as the updater computes it
; after an update: the bytes of the two programs in the folder together, in KB rounded up.
Function ProgramsSizeKb
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $0 0
  ${GetSize} "$INSTDIR" "/M=${LAUNCHER_EXE} /S=0B /G=0" $1 $2 $3
  IntOp $0 $0 + $1
  ${GetSize} "$INSTDIR" "/M=${UPDATER_EXE} /S=0B /G=0" $1 $2 $3
  IntOp $0 $0 + $1
  IntOp $0 $0 + 1023
  IntOp $0 $0 / 1024
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

Section "Install"
  SetShellVarContext current
  StrCpy $AsideLauncher 0
  StrCpy $PlacedLauncher 0
  StrCpy $AsideUpdater 0
  StrCpy $PlacedUpdater 0
  StrCpy $WaitLeft ${HELD_WAIT_TOTAL_MS}

  Call CheckFolder
  StrCpy $R8 2
  StrCmp $R9 "" 0 fail

  ; Installs never go backwards: nothing is ended or replaced for an older setup.
  Call CheckInstalledVersion
  StrCpy $R8 7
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

  ; The record of the moves comes first: whatever move a kill or a power cut stops the setup
  ; at, the updater's next start finishes the install or puts the old programs back.
  Call WriteInstallRecord
  StrCmp $R9 "" 0 fail

  ; Each program moves as two back-to-back steps (aside, in), the launcher first: a cut after
  ; it leaves the old updater, which still starts at logon.
  StrCpy $R0 "${LAUNCHER_EXE}"
  Call PlaceProgram
  StrCpy $AsideLauncher $R3
  StrCpy $PlacedLauncher $R4
  StrCmp $R2 0 0 putback
  StrCpy $R0 "${UPDATER_EXE}"
  Call PlaceProgram
  StrCpy $AsideUpdater $R3
  StrCpy $PlacedUpdater $R4
  StrCmp $R2 0 0 putback
  ; Both are in. Retiring the record (a rename, not a delete: a scanner that holds the record
  ; sharing deletes keeps its name until it closes it) commits the install, and the old programs
  ; go only after it: beside a live record, a missing old program reads as an install cut off,
  ; which the updater's next start undoes. A record that cannot be retired keeps them, and the
  ; updater's next start finishes the install.
  Push "$INSTDIR\${INSTALL_RECORD}"
  Push "$INSTDIR\${FINISHED_RECORD}"
  Call FileStep
  Pop $R5
  StrCmp $R5 0 0 retired
  ; Deleting the old programs is not waited for: a leftover .lumoold harms nothing, and the
  ; updater's next start removes it.
  Delete "$INSTDIR\${LAUNCHER_EXE}.lumoold"
  Delete "$INSTDIR\${UPDATER_EXE}.lumoold"
  Delete "$INSTDIR\${FINISHED_RECORD}"
  retired:

  ClearErrors
  WriteUninstaller "$INSTDIR\${UNINSTALLER_EXE}"
  StrCpy $R9 "파일을 쓸 수 없습니다. 파일=$INSTDIR\${UNINSTALLER_EXE}"
  IfErrors fail

  ; The café's cache server for the updater, with the programs that read it in place.
  Call WriteCacheSetting
  StrCmp $R9 "" 0 fail

  StrCpy $R8 5
  ClearErrors
  WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\${UPDATER_EXE}"'
  StrCpy $R9 "레지스트리에 쓸 수 없습니다. 키=HKCU\${RUN_KEY}"
  IfErrors fail
  Call ProgramsSizeKb
  Pop $R1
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
    ; $R0 is the program whose move failed, $R2 the system's answer.
    Push $R2
    Call SystemReason
    Pop $R2
    StrCpy $R9 "파일을 교체할 수 없습니다. 파일=$INSTDIR\$R0 이유=$R2"
    ; Putting the old programs back may wait for held files afresh: a new program that a
    ; scanner holds must not stay beside an old one.
    StrCpy $WaitLeft ${HELD_WAIT_TOTAL_MS}
    StrCpy $R7 ""
    StrCpy $R0 "${UPDATER_EXE}"
    StrCpy $R3 $AsideUpdater
    StrCpy $R4 $PlacedUpdater
    Call PutBackProgram
    ${If} $R2 <> 0
      StrCpy $R7 "$INSTDIR\$R0"
      StrCpy $R6 $R2
    ${EndIf}
    StrCpy $R0 "${LAUNCHER_EXE}"
    StrCpy $R3 $AsideLauncher
    StrCpy $R4 $PlacedLauncher
    Call PutBackProgram
    ${If} $R2 <> 0
    ${AndIf} $R7 == ""
      StrCpy $R7 "$INSTDIR\$R0"
      StrCpy $R6 $R2
    ${EndIf}
    ; Both old programs are back: the record has nothing left to undo. One that could not be
    ; put back stays recorded, and the updater's next start puts it back.
    ${If} $R7 == ""
      Delete "$INSTDIR\${INSTALL_RECORD}"
      Goto fail
    ${EndIf}
    ; One line says which program could not be put back, and why the install failed.
    StrCpy $R8 6
    Push $R6
    Call SystemReason
    Pop $R6
    StrCpy $R9 "이전 프로그램으로 되돌릴 수 없습니다. 파일=$R7 이유=$R6 ($R9)"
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

; Deletes the program $R0 of the folder, waiting for it while another program holds it.
; $R9 = "" or the reason why not.
Function un.DeleteProgram
  StrCpy $R9 ""
  ${IfNot} ${FileExists} "$INSTDIR\$R0"
    Return
  ${EndIf}
  Push "$INSTDIR\$R0"
  Push ""
  Call un.FileStep
  Pop $R2
  ${If} $R2 <> 0
    Push $R2
    Call un.SystemReason
    Pop $R2
    StrCpy $R9 "파일을 삭제할 수 없습니다. 파일=$INSTDIR\$R0 이유=$R2"
  ${EndIf}
FunctionEnd

; Whether the file name $1 has the shape $2, where "#" stands for one digit and any other
; character for itself, letter case ignored: $3 = 1 or 0.
Function un.NameFits
  Push $4
  Push $5
  Push $6
  Push $7
  StrCpy $3 0
  StrLen $4 $2
  StrLen $5 $1
  ${If} $4 = $5
    StrCpy $3 1
    StrCpy $5 0
    ${DoWhile} $5 < $4
      StrCpy $6 $2 1 $5
      StrCpy $7 $1 1 $5
      ${If} $6 == "#"
        ; IntOp reads "1" to "9" as themselves and anything else as 0.
        IntOp $6 $7 + 0
        ${If} $6 = 0
        ${AndIf} $7 != "0"
          StrCpy $3 0
        ${EndIf}
      ${ElseIf} $6 != $7
        StrCpy $3 0
      ${EndIf}
      IntOp $5 $5 + 1
    ${Loop}
  ${EndIf}
  Pop $7
  Pop $6
  Pop $5
  Pop $4
FunctionEnd

; Deletes the log files of the folder on the stack whose names have one of the two shapes
; that follow it on the stack (see un.NameFits): only what the log writers name so.
Function un.DeleteLogFiles
  Exch $2  ; the second shape
  Exch
  Exch $1  ; the first shape
  Exch 2
  Exch $0  ; the folder
  Push $3
  Push $4
  Push $5
  Push $6
  StrCpy $4 $1
  StrCpy $5 $2
  FindFirst $6 $1 "$0\*.txt"
  ${DoWhile} $1 != ""
    StrCpy $2 $4
    Call un.NameFits
    ${If} $3 = 0
      StrCpy $2 $5
      Call un.NameFits
    ${EndIf}
    ${If} $3 = 1
      Delete "$0\$1"
    ${EndIf}
    FindNext $6 $1
  ${Loop}
  FindClose $6
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $0
  Pop $2
  Pop $1
FunctionEnd

; Deletes every "<name>.lumotmp" and "<name>.lumoold" (staged and old files of an install)
; in the folder on the stack and its subfolders; links to other folders are not followed.
Function un.DeleteInstallLeftovers
  Exch $0
  Push $1
  Push $2
  Push $3
  FindFirst $1 $2 "$0\*"
  ${DoWhile} $2 != ""
    ${If} $2 != "."
    ${AndIf} $2 != ".."
      ${If} ${FileExists} "$0\$2\*"
        StrCpy $3 "$0\$2"
        System::Call 'kernel32::GetFileAttributesW(w r3) i .r3'
        IntOp $3 $3 & ${FILE_ATTRIBUTE_REPARSE_POINT}
        ${If} $3 = 0
          Push "$0\$2"
          Call un.DeleteInstallLeftovers
        ${EndIf}
      ${Else}
        StrCpy $3 $2 "" -8
        ${If} $3 == ".lumotmp"
        ${OrIf} $3 == ".lumoold"
          Delete "$0\$2"
        ${EndIf}
      ${EndIf}
    ${EndIf}
    FindNext $1 $2
  ${Loop}
  FindClose $1
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The programs go first; only once they are gone do the uninstaller, the Run value and the
; entry among installed programs go, so an uninstall that failed can be run again from the
; list. Of the folder only what the programs make is removed: the folder may be one the café
; keeps its own files in (D:\Games with its own logs\ and tmp\).
Section "Uninstall"
  SetShellVarContext current
  StrCpy $WaitLeft ${HELD_WAIT_TOTAL_MS}
  Call un.EndPrograms
  StrCpy $R8 3
  StrCmp $R9 "" 0 fail

  StrCpy $R8 4
  StrCpy $R0 "${UPDATER_EXE}"
  Call un.DeleteProgram
  StrCmp $R9 "" 0 fail
  StrCpy $R0 "${LAUNCHER_EXE}"
  Call un.DeleteProgram
  StrCmp $R9 "" 0 fail

  ; What the programs make: the updater's package download, install record, accepted serial
  ; and report draw, the daily logs (LUMOLog\yyyymmdd_lumo.txt and yyyymmdd_upgrade.txt;
  ; logs\<program>_yyyy-mm-dd.txt before a log has its name), and what an install leaves beside
  ; its files; and the cache setting of /CACHE=.
  Delete "$INSTDIR\tmp\tmp.zip"
  Delete "$INSTDIR\${INSTALL_RECORD}"
  Delete "$INSTDIR\${FINISHED_RECORD}"
  Delete "$INSTDIR\${SERIAL_STORE}"
  Delete "$INSTDIR\${REPORT_DRAW}"
  Delete "$INSTDIR\${CACHE_SETTING}"
  Push "$INSTDIR\LUMOLog"
  Push "########_lumo.txt"
  Push "########_upgrade.txt"
  Call un.DeleteLogFiles
  Push "$INSTDIR\logs"
  Push "LUMOLauncher_####-##-##.txt"
  Push "LUMOUPdate_####-##-##.txt"
  Call un.DeleteLogFiles
  Push "$INSTDIR"
  Call un.DeleteInstallLeftovers
  RMDir "$INSTDIR\tmp"
  RMDir "$INSTDIR\LUMOLog"
  RMDir "$INSTDIR\logs"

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

  Push "(정보)제거 완료. 폴더=$INSTDIR"
  Call un.WriteLog
  Return

  fail:
    Call un.Fail
SectionEnd
