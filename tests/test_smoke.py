import quorvel


def test_import():
    assert callable(quorvel.is_attack_defended)
