!!L3CS Shader "gui_sample" {}
