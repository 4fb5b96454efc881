#!/usr/bin/env python3
"""The help checker passes on the shipped help and fails, naming the file, on each kind of fault."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), '..', '..'))
CHECKER = os.path.join(ROOT, 'scripts', 'check-help')
SHIPPED = os.path.join(ROOT, 'data', 'Help')


def run(folder):
    done = subprocess.run([sys.executable, CHECKER, folder], capture_output=True, text=True)
    return done.returncode, done.stdout


def edit(path, old, new):
    with open(path, encoding='utf-8', newline='') as f:
        text = f.read()
    assert old in text, (path, old)
    with open(path, 'w', encoding='utf-8', newline='') as f:
        f.write(text.replace(old, new, 1))


def replace_text(path, text):
    with open(path, encoding='utf-8', newline='') as f:
        html = f.read()
    start, end = html.index('<!--TEXT-->') + len('<!--TEXT-->'), html.index('<!--/TEXT-->')
    with open(path, 'w', encoding='utf-8', newline='') as f:
        f.write(html[:start] + '\r\n' + text + '\r\n' + html[end:])


class CheckHelp(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.mkdtemp()
        self.help = os.path.join(self.temp, 'Help')
        shutil.copytree(SHIPPED, self.help, symlinks=True)

    def tearDown(self):
        shutil.rmtree(self.temp)

    def path(self, relative):
        return os.path.join(self.help, relative)

    def test_the_shipped_help_passes(self):
        code, out = run(SHIPPED)
        self.assertEqual((code, out), (0, ''))

    def test_each_fault_fails_naming_its_file(self):
        start = "showPopup(event, 'StartStopButton.html')"
        cases = [
            ('broken link', 'index.html', lambda: edit(self.path('index.html'), './Overview.html', './Overveiw.html')),
            ('missing showPopup target', 'MainWindow.html',
             lambda: edit(self.path('MainWindow.html'), start, "showPopup(event, 'ExitButon.html')")),
            ('area for a control the window lacks', 'MainWindow.html',
             lambda: (shutil.copy(self.path('Popups/ExitButton.html'), self.path('Popups/NoSuchButton.html')),
                      edit(self.path('MainWindow.html'), start, "showPopup(event, 'NoSuchButton.html')"))),
            ('popup for a control the window lacks', 'Popups/NoSuchButton.html',
             lambda: shutil.copy(self.path('Popups/ExitButton.html'), self.path('Popups/NoSuchButton.html'))),
            ('listed control without a popup', 'Popups/controls.txt',
             lambda: os.remove(self.path('Popups/PlayButton.html'))),
            ('configuration page control without a popup', 'Popups/MaxImageAgeEdit.html',
             lambda: os.remove(self.path('Popups/MaxImageAgeEdit.html'))),
            ('popup that does not read back', 'Popups/ExitButton.html',
             lambda: edit(self.path('Popups/ExitButton.html'), '<!--/TEXT-->', '<!--END-->')),
            ('map page that does not read back', 'Player.html',
             lambda: edit(self.path('Player.html'), '<div id="pagecontent">', '<div id="content">')),
            ('map area that is no link', 'Player.html',
             lambda: edit(self.path('Player.html'), 'coords="', 'coords="x')),
            ('path leaving Help/', 'Overview.html',
             lambda: edit(self.path('Overview.html'), './index.html', '../../Quorvane.ini')),
            ('absolute path', 'Overview.html',
             lambda: edit(self.path('Overview.html'), './index.html', 'file:///etc/passwd')),
            ('web link that is not https', 'menu.html',
             lambda: edit(self.path('menu.html'), './index.html', 'http://www.example.org/')),
            ('popup text that only repeats its title', 'Popups/NumMotionsEdit.html',
             lambda: replace_text(self.path('Popups/NumMotionsEdit.html'), 'Trigger after ... Hits')),
            ('popup that names a control by its internal name', 'Popups/NumSecondsEdit.html',
             lambda: replace_text(self.path('Popups/NumSecondsEdit.html'), 'Seconds of NumMotionsEdit')),
            ('popup title with a word said twice', 'Popups/RemoteEnableOutputsCheckBox.html',
             lambda: edit(self.path('Popups/RemoteEnableOutputsCheckBox.html'), '<title>Enable Outputs',
                          '<title>Enable Enable Outputs')),
            ('page that names a control the window lacks', 'Overview.html',
             lambda: edit(self.path('Overview.html'), '</body>', 'Press StartAllButton.</body>')),
            ('symbolic link', 'images/outside.gif',
             lambda: os.symlink('/etc/passwd', self.path('images/outside.gif'))),
        ]
        for why, named, damage in cases:
            with self.subTest(why):
                self.tearDown()
                self.setUp()
                damage()
                code, out = run(self.help)
                self.assertEqual(code, 1, out)
                self.assertIn(named + ':', out)


if __name__ == '__main__':
    unittest.main()
