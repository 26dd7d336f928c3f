list(APPEND BV3N_ART_PICTURES
    faceplate0.png faceplate1.png faceplate2.png faceplate3.jpg faceplate4.jpg
    faceplate5.png faceplate6.png faceplate7.png faceplate8.jpg)
