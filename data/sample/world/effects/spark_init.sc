void main () {
  _lifetime_ = _psys_.EvalPath(0, 0.0);
  _size_x_ = 0.3; _size_y_ = 0.3;
  _red_ = 255; _green_ = 210; _blue_ = 90; _alpha_ = 255;
  _position_ = [0, 0, 0];
  _tempv1_ = [_psys_.EvalPath(1, _psys_age_) * 0.02, 0.04, 0];
}
