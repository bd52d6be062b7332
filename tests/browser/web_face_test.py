#!/usr/bin/python3
"""The browser face in a real browser: headless Chromium driven by Selenium
against `veltrana demo --web` (the demo's simulated service, a fresh profile).

Run by ctest (label "browser") with Debian's own interpreter, which has
python3-selenium:
    /usr/bin/python3 web_face_test.py --veltrana PATH --screenshots DIR [unittest args]

Every wait is on the page's state (an element, a text), never a fixed sleep.
"""
import argparse
import glob
import http.client
import json
import os
import queue
import re
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, StaleElementReferenceException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

VELTRANA = None
SCREENSHOTS = None
# Bounds a wait for the page; the waits end as soon as the page is there.
PATIENCE = 60


class Demo:
    """`veltrana demo --web` on a fresh profile; ended by SIGTERM, as Ctrl-C would."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix='veltrana-browser-')
        self.errors = open(os.path.join(self.folder, 'veltrana-stderr.txt'), 'w')
        self.process = subprocess.Popen(
            [VELTRANA, 'demo', '--web', '--port', '0', '--profile', self.folder],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.errors, text=True)
        self.address = None
        for line in self.process.stdout:
            found = re.search(r'(http://127\.0\.0\.1:(\d+)/)#token=(\S+)', line)
            if found:
                self.address = found.group(0)
                self.origin = found.group(1).rstrip('/')
                self.port = int(found.group(2))
                self.token = found.group(3)
                break
        if not self.address:
            self.stop()
            raise RuntimeError('veltrana printed no address; see ' + self.errors.name)
        # The rest of its output, read so that it never waits on a full pipe.
        threading.Thread(target=self.process.stdout.read, daemon=True).start()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(timeout=120)
        self.errors.close()
        return status

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def start_browser(folder):
    options = Options()
    options.add_argument('--headless=new')
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')
    options.add_argument('--window-size=1200,800')
    options.add_argument('--user-data-dir=' + os.path.join(folder, 'chromium'))
    options.binary_location = '/usr/bin/chromium'
    return webdriver.Chrome(options=options, service=Service('/usr/bin/chromedriver'))


def record_notifications(browser):
    """From the next page on, the page's desktop notices are recorded in
    window.recordedNotices (asked: calls of requestPermission; shown: the
    title, body and tag of each notice made) instead of shown; the
    permission stays the browser's."""
    browser.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': '''
        (() => {
          const real = window.Notification;
          const record = { asked: 0, shown: [] };
          window.recordedNotices = record;
          window.Notification = class {
            constructor(title, options = {}) {
              record.shown.push({ title, body: options.body || '', tag: options.tag || '' });
            }
            static get permission() { return real ? real.permission : 'denied'; }
            static requestPermission() {
              record.asked += 1;
              return real ? real.requestPermission() : Promise.resolve('denied');
            }
          };
        })();'''})


class SimControl:
    """The control endpoints of the demo's simulated service: their port and
    token are in the demo profile's "sim-control"."""

    def __init__(self, demo):
        found = glob.glob(os.path.join(demo.folder, 'demo-*', 'sim-control'))
        if len(found) != 1:
            raise RuntimeError('no sim-control in the demo profile: ' + repr(found))
        with open(found[0]) as file:
            fields = dict(word.split('=', 1) for word in file.read().split())
        self.port = int(fields['port'])
        self.token = fields['control_token']
        self.context = ssl.create_default_context(
            cafile=os.path.join(os.path.dirname(found[0]), 'sim-ca.pem'))

    def call(self, method, name, body=None):
        connection = http.client.HTTPSConnection('127.0.0.1', self.port, context=self.context,
                                                 timeout=PATIENCE)
        try:
            connection.request(method, '/_control/' + name,
                               body=None if body is None else json.dumps(body),
                               headers={'X-Control-Token': self.token,
                                        'Content-Type': 'application/json'})
            answer = connection.getresponse()
            text = answer.read().decode()
            if answer.status != 200:
                raise RuntimeError(f'control {name}: {answer.status} {text}')
            return json.loads(text or 'null')
        finally:
            connection.close()

    def post(self, name, body):
        return self.call('POST', name, body)

    def delete(self, name):
        return self.call('DELETE', name)


class DemoInBrowser(unittest.TestCase):
    """The demo in a headless browser, and what its tests do with the page;
    no tests of its own, so that every file of tests builds on it."""

    @classmethod
    def setUpClass(cls):
        cls.demo = Demo()
        try:
            cls.browser = start_browser(cls.demo.folder)
            cls.before_page()
        except Exception:
            cls.demo.stop()
            cls.demo.remove()
            raise
        cls.browser.get(cls.demo.address)

    @classmethod
    def before_page(cls):
        """What a class does to the browser before the page first loads."""

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        status = cls.demo.stop()
        cls.demo.remove()
        if status != 0:
            raise AssertionError(f'veltrana ended with {status}')

    def wait(self, condition, what):
        # The page redraws its lists as events come: an element found a
        # moment ago may be gone; the wait then looks again.
        return WebDriverWait(self.browser, PATIENCE,
                             ignored_exceptions=[StaleElementReferenceException]).until(
            condition, message='waited for ' + what)

    def element(self, css, what=None):
        return self.wait(lambda b: b.find_element(By.CSS_SELECTOR, css), what or css)

    def conversation(self, kind, label, then=lambda item: item):
        """The entry of the list, and `then` done on it while it is there."""
        def find(browser):
            for item in browser.find_elements(By.CSS_SELECTOR, f'#{kind} li.conversation'):
                if item.find_element(By.CSS_SELECTOR, '.name').text == label:
                    return [then(item)]  # found, whatever `then` gave
            return False
        return self.wait(find, f'{label} in the list of {kind}')[0]

    def presence(self, kind, label):
        return self.conversation(kind, label, lambda item: item.find_element(
            By.CSS_SELECTOR, '.presence').get_attribute('class').split())

    def messages(self, mine=None):
        """The messages shown, (author, text) each, read at one moment: the
        page redraws the conversation as messages come, and an element read
        one by one may be gone before the last is."""
        shown = self.browser.execute_script('''
            return [...document.querySelectorAll('#messages li.message')].map((node) => [
              node.classList.contains('mine'),
              node.querySelector('.author') ? node.querySelector('.author').innerText : '',
              node.querySelector('.text').innerText]);''')
        return [(author.strip(), text.strip()) for is_mine, author, text in shown
                if mine is None or is_mine == mine]

    def wait_for_message(self, author, text, mine):
        return self.wait(lambda b: (author, text) in self.messages(mine),
                         f'{author}: {text} in the conversation')

    def open_conversation(self, kind, label):
        self.conversation(kind, label, lambda item: item.click())
        self.wait(lambda b: b.find_element(By.ID, 'conversation-title').text == label,
                  f'the conversation with {label}')
        return self.element('#message-text')

    def type_and_send(self, text):
        box = self.element('#message-text')
        box.send_keys(text)
        box.send_keys(Keys.ENTER)

    def assert_console_clean(self, expected=None):
        """Chromium logs what the page's Content-Security-Policy blocks (an
        inline script or style, a request elsewhere) and every script error:
        none of that since the last look. Lines that match `expected` (a
        regular expression: refusals the test asked for) are no problem."""
        allowed = re.compile(expected) if expected else None
        problems = [entry['message'] for entry in self.browser.get_log('browser')
                    if entry['level'] == 'SEVERE' and
                    not (allowed and allowed.search(entry['message']))]
        self.assertEqual(problems, [])

    def screenshot(self, name):
        os.makedirs(SCREENSHOTS, exist_ok=True)
        self.browser.save_screenshot(os.path.join(SCREENSHOTS, name))

    def contrast(self, css):
        """The contrast ratio of the element's text to its list entry's background."""
        return self.browser.execute_script("""
            const text = document.querySelector(arguments[0]);
            const rgb = (c) => c.match(/[\\d.]+/g).slice(0, 3).map(Number);
            const luminance = (c) => {
              const [r, g, b] = rgb(c).map((v) => {
                v /= 255;
                return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
              });
              return 0.2126 * r + 0.7152 * g + 0.0722 * b;
            };
            const fore = luminance(getComputedStyle(text).color);
            const back = luminance(getComputedStyle(text.closest('li')).backgroundColor);
            return (Math.max(fore, back) + 0.05) / (Math.min(fore, back) + 0.05);""", css)

    def api(self, method, path, body=None):
        """A request as the page makes it: its token, its Origin."""
        connection = http.client.HTTPConnection('127.0.0.1', self.demo.port, timeout=PATIENCE)
        headers = {'X-Veltrana-Token': self.demo.token, 'Origin': self.demo.origin,
                   'Content-Type': 'application/json'}
        try:
            connection.request(method, path, body=body, headers=headers)
            answer = connection.getresponse()
            return answer.status, json.loads(answer.read().decode() or 'null')
        finally:
            connection.close()


    def account_is(self, status):
        return lambda b: b.find_element(
            By.CSS_SELECTOR, 'li.account[data-account="Demo"] .status').text == status

    def press_account_button(self, label):
        def click(b):
            button = b.find_element(By.CSS_SELECTOR, 'li.account[data-account="Demo"] button.toggle')
            if button.text != label:
                return False
            button.click()
            return True
        self.wait(click, f'the button {label}')


class PageInBrowser(DemoInBrowser):
    def test_1_the_demo_account_logs_in_and_contacts_show_with_presence(self):
        self.wait(lambda b: b.find_element(By.CSS_SELECTOR,
                                           'li.account[data-account="Demo"] .status').text == 'online',
                  'the demo account online')
        self.assertIn('online', self.presence('contacts', 'Elliot Reyes'))
        self.assertNotIn('online', self.presence('contacts', 'Farah Nasser'))
        # The token left the address once the session was open.
        self.assertNotIn('token', self.browser.current_url)
        # The filter narrows the list.
        box = self.element('#filter')
        box.send_keys('elli')
        self.wait(lambda b: [n.text for n in b.find_elements(By.CSS_SELECTOR, '#contacts li .name')]
                  == ['Elliot Reyes'], 'the filter to leave Elliot alone')
        self.screenshot('web-contacts.png')
        box.send_keys(Keys.BACKSPACE * 4)  # as typed: clear() would fire no input event
        self.wait(lambda b: len(b.find_elements(By.CSS_SELECTOR, '#contacts li.conversation')) > 1,
                  'every contact again')

    def test_2_a_message_to_elliot_is_answered_live(self):
        self.open_conversation('contacts', 'Elliot Reyes')
        self.type_and_send('hello from the browser')
        self.wait_for_message('me', 'hello from the browser', mine=True)
        self.wait_for_message('Elliot Reyes', 'You said: "hello from the browser"', mine=False)
        self.assertTrue(self.browser.find_elements(By.CSS_SELECTOR, '#messages li.day'),
                        'a day separator above the messages')
        self.screenshot('web-conversation.png')
        # The page follows the system's light or dark preference.
        def background():
            return self.browser.execute_script(
                'return getComputedStyle(document.body).backgroundColor')
        light = background()
        self.browser.execute_cdp_cmd('Emulation.setEmulatedMedia', {
            'features': [{'name': 'prefers-color-scheme', 'value': 'dark'}]})
        try:
            self.wait(lambda b: background() != light, 'the dark colours')
            self.assertEqual(background(), 'rgb(24, 25, 26)')
            self.screenshot('web-conversation-dark.png')
            # Text on the coloured marks stays readable in both (the ratio
            # of the accessibility guidelines for body text: 4.5).
            for scheme in ['dark', 'light']:
                self.browser.execute_cdp_cmd('Emulation.setEmulatedMedia', {
                    'features': [{'name': 'prefers-color-scheme', 'value': scheme}]})
                self.assertGreaterEqual(self.contrast('#contacts li.conversation.selected .name'),
                                        4.5, f'the open conversation in the list, {scheme}')
        finally:
            self.browser.execute_cdp_cmd('Emulation.setEmulatedMedia', {'features': []})

    def test_3_a_room_shows_its_members_and_the_author_of_a_message(self):
        self.open_conversation('rooms', 'Weekend hike')
        self.wait(lambda b: {'Ana Lima', 'Bruno Keller'} <=
                  {m.text for m in b.find_elements(By.CSS_SELECTOR, '#members li.member')},
                  'the room\'s members')
        self.type_and_send('who brings the map?')
        self.wait_for_message('me', 'who brings the map?', mine=True)
        self.wait(lambda b: any(author == 'Bruno Keller' for author, _ in self.messages(mine=False)),
                  'a message of Bruno Keller in the room')
        self.screenshot('web-room.png')

    def test_4_markup_in_a_message_shows_as_text(self):
        markup = '<img src=x onerror=alert(1)>'
        self.open_conversation('contacts', 'Elliot Reyes')
        self.type_and_send(markup)
        self.wait_for_message('me', markup, mine=True)
        # Elliot's answer carries it too: outside text, shown as text.
        self.wait_for_message('Elliot Reyes', f'You said: "{markup}"', mine=False)
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, '#messages img'), [])
        with self.assertRaises(NoAlertPresentException):
            self.browser.switch_to.alert.text


    def test_5_older_pages_come_as_the_conversation_scrolls_up(self):
        status, state = self.api('GET', '/api/state')
        self.assertEqual(status, 200)
        ana = next(c['id'] for c in state['contacts'] if c['name'] == 'Ana Lima')
        for n in range(60):
            status, _ = self.api('POST', '/api/send', json.dumps({'contact': ana, 'text': f'note {n}'}))
            self.assertEqual(status, 200)
        self.wait(lambda b: len(self.api('GET', f'/api/history/{ana}?count=200')[1]['events']) >= 60,
                  'the 60 notes in the history')
        # A reload keeps the session: the cookie, not the address, carries it now.
        self.browser.refresh()
        self.open_conversation('contacts', 'Ana Lima')
        self.wait(lambda b: len(self.messages()) == 50 and b.find_elements(By.CSS_SELECTOR, '#messages .more'),
                  'the newest page of 50 and a mark that more come before')
        self.browser.execute_script("document.getElementById('messages').scrollTop = 0;")
        self.wait(lambda b: len(self.messages()) == 60, 'the older page above the newest')
        # Every note once: sends of the same second are in the order they were stored.
        self.assertEqual(sorted(self.messages()), sorted(('me', f'note {n}') for n in range(60)))
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, '#messages .more'), [])


    def test_0_opening_a_conversation_marks_what_it_shows_as_read(self):
        # The demo has one unread message from Chiara.
        self.wait(lambda b: self.conversation('contacts', 'Chiara Rossi', lambda item: item.find_element(
            By.CSS_SELECTOR, '.unread').text) == '1', 'Chiara\'s unread message counted')
        self.open_conversation('contacts', 'Chiara Rossi')
        self.wait_for_message('Chiara Rossi', 'See you at eight then!', mine=False)

        def unread_on_the_server():
            state = self.api('GET', '/api/state')[1]
            return next(c['unread'] for c in state['contacts'] if c['name'] == 'Chiara Rossi')
        self.wait(lambda b: unread_on_the_server() == 0, 'the message marked read')
        self.wait(lambda b: self.conversation('contacts', 'Chiara Rossi', lambda item: item.find_element(
            By.CSS_SELECTOR, '.unread').text) == '', 'no unread count beside Chiara')

    def test_7_the_page_keeps_to_its_content_security_policy(self):
        self.assert_console_clean()

    def test_6_an_account_goes_offline_and_online_from_the_page(self):
        self.wait(self.account_is('online'), 'the demo account online')
        self.press_account_button('Go offline')
        self.wait(self.account_is('offline'), 'the demo account offline')
        self.wait(lambda b: 'online' not in self.presence('contacts', 'Elliot Reyes'),
                  'Elliot shown offline with the account')
        self.press_account_button('Go online')
        self.wait(self.account_is('online'), 'the demo account online again')
        self.wait(lambda b: 'online' in self.presence('contacts', 'Elliot Reyes'),
                  'Elliot online again')


class SecurityThroughTheServer(unittest.TestCase):
    """The guards of the real server, as another page or program would meet them."""

    @classmethod
    def setUpClass(cls):
        cls.demo = Demo()

    @classmethod
    def tearDownClass(cls):
        status = cls.demo.stop()
        cls.demo.remove()
        if status != 0:
            raise AssertionError(f'veltrana ended with {status}')

    def request(self, method, path, headers, body=None):
        connection = http.client.HTTPConnection('127.0.0.1', self.demo.port, timeout=PATIENCE)
        try:
            connection.request(method, path, body=body, headers=headers)
            return connection.getresponse().status
        finally:
            connection.close()

    def test_the_guards(self):
        own_host = f'127.0.0.1:{self.demo.port}'
        token = {'X-Veltrana-Token': self.demo.token}
        send = '{"contact": 5, "text": "hi"}'
        rows = [
            ('no token', 'GET', '/api/state', {'Host': own_host}, None, {401}),
            ('a wrong token', 'GET', '/api/state',
             {'Host': own_host, 'X-Veltrana-Token': 'x' * 64}, None, {401}),
            ('the token', 'GET', '/api/state', {'Host': own_host, **token}, None, {200}),
            ('a foreign Host', 'GET', '/api/state', {'Host': f'evil.example:{self.demo.port}', **token},
             None, {403, 421}),
            ('a POST with a foreign Origin', 'POST', '/api/send',
             {'Host': own_host, 'Origin': 'http://evil.example', 'Content-Type': 'application/json',
              **token}, send, {403}),
            ('a POST without Origin', 'POST', '/api/send',
             {'Host': own_host, 'Content-Type': 'application/json', **token}, send, {403}),
            ('a GET of a POST route', 'GET', '/api/send', {'Host': own_host, **token}, None, {405}),
        ]
        for what, method, path, headers, body, statuses in rows:
            with self.subTest(what):
                self.assertIn(self.request(method, path, headers, body), statuses)


class WebCommandAtTheTerminal(unittest.TestCase):
    """'web' starts the browser face beside the terminal, 'web stop' ends it."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='veltrana-terminal-')
        self.process = subprocess.Popen(
            [VELTRANA, 'demo', '--profile', self.folder], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.seen = []  # the lines line_with read
        threading.Thread(target=lambda: [self.lines.put(line) for line in self.process.stdout],
                         daemon=True).start()

    def tearDown(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def type(self, line):
        self.process.stdin.write(line + '\n')
        self.process.stdin.flush()

    def line_with(self, pattern):
        while True:
            line = self.lines.get(timeout=PATIENCE)
            self.seen.append(line)
            found = re.search(pattern, line)
            if found:
                return found

    def state(self, port, token):
        connection = http.client.HTTPConnection('127.0.0.1', port, timeout=PATIENCE)
        try:
            connection.request('GET', '/api/state', headers={'X-Veltrana-Token': token})
            answer = connection.getresponse()
            return answer.status, answer.read().decode()
        finally:
            connection.close()

    def test_web_and_web_stop(self):
        self.line_with(r'Things to try')
        self.type('web')
        found = self.line_with(r'the browser face: open http://127\.0\.0\.1:(\d+)/#token=(\S+)')
        port, token = int(found.group(1)), found.group(2)
        status, body = self.state(port, token)
        self.assertEqual(status, 200)
        self.assertIn('"name":"Demo"', body)
        self.type('web stop')
        self.line_with(r'the browser face ends')
        # The command is done once the next one runs: the server is closed by then.
        self.type('accounts')
        self.line_with(r'^Demo ')
        with self.assertRaises(ConnectionRefusedError):
            self.state(port, token)
        self.type('quit')
        self.assertEqual(self.process.wait(timeout=120), 0)

    def test_an_account_added_or_removed_at_one_face_shows_at_the_other(self):
        self.line_with(r'Things to try')
        self.type('web')
        found = self.line_with(r'the browser face: open (http://127\.0\.0\.1:(\d+))/#token=(\S+)')
        origin, port, token = found.group(1), int(found.group(2)), found.group(3)
        browser = start_browser(self.folder)
        try:
            browser.get(f'{origin}/#token={token}')
            side_bar_has = lambda name: lambda b: b.find_elements(
                By.CSS_SELECTOR, f'#accounts li.account[data-account="{name}"]')
            side_bar_lacks = lambda name: lambda b: not side_bar_has(name)(b)
            wait = WebDriverWait(browser, PATIENCE,
                                 ignored_exceptions=[StaleElementReferenceException])
            wait.until(side_bar_has('Demo'), 'the demo account in the side bar')
            # At the terminal: the page redraws its side bar, with no reload.
            self.type('account add Q2 Vera')
            self.line_with(r'^\[Q2\] account added')
            wait.until(side_bar_has('Q2'), 'the account added at the terminal')
            self.type('account remove Q2')
            self.type('y')
            self.line_with(r'^\[Q2\] account removed')
            wait.until(side_bar_lacks('Q2'), 'the account removed at the terminal')
        finally:
            browser.quit()

        # From the page: a line at the terminal for each.
        def post(path, body):
            connection = http.client.HTTPConnection('127.0.0.1', port, timeout=PATIENCE)
            try:
                connection.request('POST', path, body=json.dumps(body), headers={
                    'X-Veltrana-Token': token, 'Origin': origin,
                    'Content-Type': 'application/json'})
                return connection.getresponse().status
            finally:
                connection.close()
        self.assertEqual(post('/api/accounts', {'name': 'Work', 'displayName': 'Work account'}), 200)
        self.line_with(r'^\[Work\] account "Work account" added in the browser')
        self.assertEqual(post('/api/accounts/Work/remove', {}), 200)
        self.line_with(r'^\[Work\] account removed in the browser')
        # The terminal's own commands were told once, by themselves.
        self.assertEqual([line for line in self.seen if 'Q2' in line and 'in the browser' in line], [])
        self.type('quit')
        self.assertEqual(self.process.wait(timeout=120), 0)


def run_tests():
    """Runs the tests of the file run as the program (this one or another
    that builds on DemoInBrowser), with the paths ctest gives."""
    global VELTRANA, SCREENSHOTS
    parser = argparse.ArgumentParser()
    parser.add_argument('--veltrana', required=True)
    parser.add_argument('--screenshots', required=True)
    known, rest = parser.parse_known_args()
    VELTRANA = known.veltrana
    SCREENSHOTS = known.screenshots
    unittest.main(module='__main__', argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    run_tests()
