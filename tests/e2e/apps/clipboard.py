#!/usr/bin/python3
# Owns the CLIPBOARD selection with two types, as a rich-text application would: PLAIN as
# text/plain and HTML as text/html. Runs until killed (or until another program takes the
# selection over).
#   clipboard.py PLAIN HTML
import sys

from PyQt6.QtCore import QMimeData
from PyQt6.QtWidgets import QApplication

app = QApplication(["clipboard-owner"])
data = QMimeData()
data.setData("text/plain", sys.argv[1].encode())
data.setData("text/html", sys.argv[2].encode())
app.clipboard().setMimeData(data)
app.exec()
