void main () {
  _position_ += _tempv1_;
}
