@echo off
rem Gets C:\cdat ready for a first report: makes the folder when there is none, and copies the
rem sample catalogue beside this script into it when there is no catalogue there yet. A
rem catalogue already in C:\cdat is never touched. The messages are Croatian without its
rem accented letters, as the programs' own: cmd shows a script's bytes in the console's code
rem page, which differs from system to system.
setlocal
set "cdat=C:\cdat"
set "sample=%~dp0Proizvodi.dat"

if exist "%cdat%\Proizvodi.dat" (
  echo %cdat%\Proizvodi.dat vec postoji; ostaje kakav jest.
  goto done
)
if not exist "%cdat%\" mkdir "%cdat%"
if not exist "%cdat%\" (
  echo Mapa %cdat% ne moze se napraviti.
  goto done
)
if not exist "%sample%" (
  echo Uz ovu skriptu nema primjera Proizvodi.dat; nista nije kopirano.
  goto done
)
copy "%sample%" "%cdat%\Proizvodi.dat" >nul
if not exist "%cdat%\Proizvodi.dat" (
  echo Primjer kataloga ne moze se kopirati u %cdat%.
  goto done
)
echo Primjer kataloga sada je %cdat%\Proizvodi.dat. Pokrenite proizvodi.exe za izvjestaj
echo %cdat%\Izvjestaj.txt.

:done
rem a window opened from Explorer stays open until its text has been read
pause
