@ rom: TITLE=SIGFLASH1M CODE=KSF1 SAVE=FLASH1M_V103
@ An image whose only feature is the Flash 128 KiB save-library signature.
        .arm
        .text
        .global main
main:
        b       main
