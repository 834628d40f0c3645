# Tests of this screen area are registered here.
