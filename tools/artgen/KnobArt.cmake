list(APPEND BV3N_ART_PICTURES
    knobcap1.png knobcap2.png knobcap5.png knobcap7.png knobcap9.png knobcap11.png
    knobcap12.png knobcap16.png knobcap17.png knobcap14.png knobcap15.png knobcap6.png
    knoboverlay6.png knoblayerunder.png knoblayerover.png)
