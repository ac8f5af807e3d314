@echo off
rem Runs the Zorvan Bay launcher's Windows tests, on Windows 10 or 11, from the test bundle this
rem file lies in (made by `make winbundle`): each test program (*_tests.exe) in turn, GoogleTest's
rem XML report of each in results\<program>.xml. Everything it writes lies in this folder: the
rem tests' own folders (each test's profile, Program Files and PATH folders) in work\, and
rem results\; both are emptied first. Then the reports are checked against cases.txt, the cases the
rem bundle was built with (tools\casecheck.exe): a case missing from its report, skipped where it
rem is to run, or not in the list fails the run. Its exit status is 0 when every program passed
rem and every case ran as listed, else 1.
setlocal EnableExtensions EnableDelayedExpansion
rem Each step is checked by what it leaves: Wine's cmd, which runs this too, takes a "cd" that
rem worked for one that failed after "||".
cd /d "%~dp0"
if not exist "%~nx0" exit /b 1
if exist work rmdir /s /q work
if exist results rmdir /s /q results
mkdir results
if not exist results\ exit /b 1

set ran=0
set failed=
for %%p in (*_tests.exe) do (
  set /a ran+=1
  echo [ %%~np ]
  "%%~fp" --gtest_output=xml:results\%%~np.xml
  rem Any status but 0 fails: a crash ends with a negative one, which "if errorlevel 1" misses.
  if !errorlevel! neq 0 set failed=!failed! %%~np
)

if %ran% equ 0 (
  echo No test program beside run-tests.cmd.
  exit /b 1
)
echo [ cases ]
tools\casecheck.exe cases.txt results
if !errorlevel! neq 0 set failed=!failed! cases
if defined failed (
  echo Failed:%failed%. See results\.
  exit /b 1
)
echo All %ran% test programs passed.
exit /b 0
