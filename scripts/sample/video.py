"""The opening video of the sample game, made with GStreamer's command-line
tool (gst-launch-1.0 with mpeg2enc and mpegpsmux, Debian's GStreamer
plug-ins):

  site/video/begin.mpg   MPEG-1 video in an MPEG program stream: twelve
                         frames of 64 x 48 colour bars at 25 frames a second

The login screen plays it the first time it is shown. Without the tool the
file is left out and the login music starts at once, as it does for a video
that cannot play."""
import os
import shutil
import subprocess
import tempfile


def begin_mpg():
    tool = shutil.which("gst-launch-1.0")
    if tool is None:
        return None
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "begin.mpg")
        pipeline = ["videotestsrc", "num-buffers=12", "pattern=smpte", "!",
                    "video/x-raw,format=I420,width=64,height=48,framerate=25/1", "!",
                    "mpeg2enc", "format=0", "!", "mpegpsmux", "!", "filesink", "location=" + out]
        done = subprocess.run([tool, "-q"] + pipeline, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0 or not os.path.exists(out) or os.path.getsize(out) == 0:
            raise RuntimeError("gst-launch-1.0 made no video: " + done.stderr.decode(errors="replace"))
        with open(out, "rb") as f:
            return f.read()


def write_sample(write):
    video = begin_mpg()
    if video is None:
        print("gst-launch-1.0 is missing: the sample opening video is left out")
        return
    write("site/video/begin.mpg", video)
