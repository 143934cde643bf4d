; Small tariff source for the engine tests: one zone with every kind of table.
[OPTIONS]
CITYWEEKEND24123112=NO
Activate10plus=YES

[COMMON]
FILENAME=Test_Tarif
VERSION=1.0
FILEDATE=01.10.2002
WWW=www.example.de
HOTLINE=0800_123
COMMENT=Nur_für_Tests

[FEIERTAGE]
1=31.12.2002
2=24.12.

[APPLICATIONS]
müller.exe=Müller-Programm

[REGIONENINDEX]
1=&City,CITY

[ConnectPrice]
CITY=0.1/0.05 ; remark

[RELATIONS]
CITY=[0,3,15,16,x]

[10plus]
CITY=YES

[RoundTo]
CITY=1

[AccessInfos_CITY]
PhoneNr= 0101901929
UserName=beliebig
Password=geheim

[CITYWERKTAG]
1=23456|0.059972/0/0/07:00-17:59/90/0/0101-3112,Tag
2=23456|0.059972/0/0/00:00-06:59/240/0/0101-3112,Abend

[CITYSASO]
1=178|0.059972/0/0/00:00-23:59/240/0/0101-3112,Abend

[CITYWFREETIMES]
1=20:00-21:00/300

[CITYFNO10PLUS]
1=00:00-05:59/
