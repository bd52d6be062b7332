#!/usr/bin/python3
"""The browser face while things happen around it, in headless Chromium
against `veltrana demo --web`: desktop notices for messages not in view, the
unread count in the title of a hidden tab, the countdown to a reconnect of an
account that lost the service, and a page whose event stream broke catching
up with what came meanwhile.

    /usr/bin/python3 live_page_test.py --veltrana PATH --screenshots DIR [unittest args]

It uses the harness of web_face_test.py; the simulated service is driven
through its control endpoints. Every wait is on a state, never a fixed sleep.
"""
import ctypes
import errno
import json
import os
import re
import socket

from selenium.webdriver.common.by import By

import web_face_test as harness

DEMO_UID = '5000000001'  # the demo's own user: the first the service makes
SYS_PIDFD_GETFD = 438  # the same number on every architecture Debian builds for


def break_connections(pid, port):
    """Breaks every connection to the server on `port` of the process `pid`,
    as a failing network would: each of its sockets is shut down both ways,
    through a copy that pidfd_getfd gives (the process is our child). Returns
    how many there were."""
    inodes = set()
    with open(f'/proc/{pid}/net/tcp') as table:
        next(table)
        for line in table:
            fields = line.split()
            local_port, state, inode = int(fields[1].split(':')[1], 16), fields[3], fields[9]
            if local_port == port and state == '01':  # established
                inodes.add(inode)
    libc = ctypes.CDLL(None, use_errno=True)
    process = os.pidfd_open(pid)
    broken = 0
    try:
        for fd in os.listdir(f'/proc/{pid}/fd'):
            try:
                found = re.fullmatch(r'socket:\[(\d+)\]', os.readlink(f'/proc/{pid}/fd/{fd}'))
            except OSError:
                continue  # closed meanwhile
            if not found or found.group(1) not in inodes:
                continue
            copy = libc.syscall(SYS_PIDFD_GETFD, process, int(fd), 0)
            if copy < 0:
                error = ctypes.get_errno()
                if error == errno.EBADF:
                    continue  # closed meanwhile
                raise OSError(error, 'pidfd_getfd: ' + os.strerror(error))
            with socket.socket(fileno=copy) as connection:
                connection.shutdown(socket.SHUT_RDWR)
            broken += 1
    finally:
        os.close(process)
    return broken


class LivePage(harness.DemoInBrowser):
    """The tests run in the order of their names, on one demo."""

    @classmethod
    def before_page(cls):
        harness.record_notifications(cls.browser)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.sim = harness.SimControl(cls.demo)

    def contact(self, name):
        return next(c for c in self.api('GET', '/api/state')[1]['contacts'] if c['name'] == name)

    def notices(self):
        return self.browser.execute_script('return window.recordedNotices;')

    def unread_beside(self, name):
        return self.conversation('contacts', name, lambda item: item.find_element(
            By.CSS_SELECTOR, '.unread').text)

    def send_through_the_server(self, name, text):
        """A message typed elsewhere (another page): the page learns of it by its events."""
        status, _ = self.api('POST', '/api/send', json.dumps({'contact': self.contact(name)['id'],
                                                              'text': text}))
        self.assertEqual(status, 200)

    def stored(self, name, mine, text):
        """Whether a message with `text` in its words is in the history."""
        events = self.api('GET', f'/api/history/{self.contact(name)["id"]}?count=20')[1]['events']
        return any(text in e['text'] and e['mine'] == mine for e in events)

    def shown_with(self, author, text):
        """The messages shown of `author` with `text` in their words (a photo's
        words start with its name)."""
        return [shown for who, shown in self.messages() if who == author and text in shown]

    def set_window(self, state):
        window = self.browser.execute_cdp_cmd('Browser.getWindowForTarget', {})['windowId']
        self.browser.execute_cdp_cmd('Browser.setWindowBounds',
                                     {'windowId': window, 'bounds': {'windowState': state}})

    def test_1_a_message_not_in_view_becomes_a_desktop_notice(self):
        self.wait(self.account_is('online'), 'the demo account online')
        # The browser asks once, at the first click.
        self.assertEqual(self.notices()['asked'], 0)
        self.open_conversation('contacts', 'Ana Lima')
        self.open_conversation('contacts', 'Elliot Reyes')
        self.assertEqual(self.notices()['asked'], 1)
        self.browser.execute_cdp_cmd('Browser.grantPermissions', {
            'origin': self.demo.origin, 'permissions': ['notifications']})
        self.wait(lambda b: b.execute_script('return Notification.permission') == 'granted',
                  'the permission granted')

        # The contacts are in the order of their latest message: Ana has
        # written nothing yet, Chiara five minutes ago.
        def above(first, second):
            names = self.browser.execute_script(  # in one step: the list may be redrawn
                "return [...document.querySelectorAll('#contacts li .name')].map((n) => n.textContent);")
            return names.index(first) < names.index(second)
        self.wait(lambda b: above('Chiara Rossi', 'Ana Lima'), 'Chiara above Ana')
        # Ana writes while Elliot's conversation is in view, and Elliot answers there.
        self.sim.post('messages', {'author': self.contact('Ana Lima')['uid'], 'peer': DEMO_UID,
                                   'text': 'Lunch on Friday?'})
        self.type_and_send('are you there?')
        self.wait_for_message('Elliot Reyes', 'You said: "are you there?"', mine=False)
        self.wait(lambda b: self.unread_beside('Ana Lima') == '1', 'Ana\'s message counted')
        self.wait(lambda b: above('Ana Lima', 'Chiara Rossi'), 'Ana above Chiara, written to since')
        # One notice: Ana's. Neither my message nor the answer in view makes one.
        self.assertEqual([(n['title'], n['body']) for n in self.notices()['shown']],
                         [('Ana Lima', 'Lunch on Friday?')])

    def test_2_a_hidden_tab_counts_the_unread_in_its_title(self):
        self.open_conversation('contacts', 'Elliot Reyes')
        self.assertEqual(self.browser.title, 'Veltrana')
        shown_before = len(self.notices()['shown'])
        self.set_window('minimized')
        try:
            self.wait(lambda b: b.execute_script('return document.hidden'), 'the page hidden')
            self.send_through_the_server('Elliot Reyes', 'while the tab is hidden')
            self.wait_for_message('me', 'while the tab is hidden', mine=True)
            self.wait_for_message('Elliot Reyes', 'You said: "while the tab is hidden"', mine=False)
            # The title is drawn with each message shown: Elliot's answer,
            # in the conversation shown but not seen, counts; mine does not.
            self.assertEqual(self.browser.title, '(1) Veltrana')
            # A notice for the answer, which is not marked read.
            self.assertEqual([(n['title'], n['body']) for n in self.notices()['shown'][shown_before:]],
                             [('Elliot Reyes', 'You said: "while the tab is hidden"')])
            self.assertEqual(self.contact('Elliot Reyes')['unread'], 1)
        finally:
            self.set_window('normal')
        # Seen again: the count leaves the title, the answer is read.
        self.wait(lambda b: b.title == 'Veltrana', 'the title without a count')
        self.wait(lambda b: self.contact('Elliot Reyes')['unread'] == 0, 'the answer marked read')

    def test_3_an_account_that_lost_the_service_counts_down_to_its_reconnect(self):
        self.wait(self.account_is('online'), 'the demo account online')
        self.press_account_button('Go offline')
        self.wait(self.account_is('offline'), 'the demo account offline')
        status = 'li.account[data-account="Demo"] .status'
        seconds = set()

        def counting(browser):
            found = re.fullmatch(r'reconnecting in (\d+) s', browser.find_element(By.CSS_SELECTOR, status).text)
            if found:
                seconds.add(found.group(1))
            return len(seconds) >= 2

        # The service stops answering: the login fails for want of a
        # connection, and a reconnect is planned.
        self.sim.post('faults', {'path': '*', 'kind': 'drop', 'count': 1000000})
        try:
            self.press_account_button('Go online')
            self.wait(lambda b: counting(b) or seconds, 'a countdown beside the account')
            # The failed login is told, and the text box stays in view and in reach.
            self.wait(lambda b: 'login failed' in b.execute_script(
                'return document.getElementById("notice").textContent'), 'the failed login told')
            # Measured as it shows (it may have gone by now: it stays a few seconds).
            self.assertTrue(self.browser.execute_script("""
                const notice = document.getElementById('notice');
                notice.hidden = false;
                const box = document.getElementById('message-text').getBoundingClientRect();
                const shown = notice.getBoundingClientRect();
                const apart = shown.bottom <= box.top || shown.top >= box.bottom ||
                              shown.right <= box.left || shown.left >= box.right;
                const x = box.left + box.width / 2, y = box.top + box.height / 2;
                return apart && document.elementFromPoint(x, y).id === 'message-text';"""),
                'the notice clear of the text box')
            self.screenshot('web-reconnect-countdown.png')
            self.wait(counting, 'the countdown going down')
        finally:
            self.sim.delete('faults')
        # The service is back: online by itself.
        self.wait(self.account_is('online'), 'the demo account online again, by itself')
        self.wait(lambda b: 'online' in self.presence('contacts', 'Elliot Reyes'), 'Elliot online again')

    def test_4_a_page_whose_event_stream_broke_shows_what_came_meanwhile(self):
        self.wait(self.account_is('online'), 'the demo account online')
        self.open_conversation('contacts', 'Elliot Reyes')
        text = 'sent while the page was cut off'
        answer = f'You said: "{text}"'  # and a picture, every third time
        # The stream breaks, and the page's tries to open it again fail
        # until the network is let through again.
        self.browser.execute_cdp_cmd('Network.enable', {})
        self.browser.execute_cdp_cmd('Network.setBlockedURLs', {'urls': ['*/api/events*']})
        try:
            self.assertGreater(break_connections(self.demo.process.pid, self.demo.port), 0)
            self.wait(lambda b: 'disconnected' in b.find_element(By.TAG_NAME, 'body').get_attribute('class'),
                      'the page to see its stream gone')
            self.screenshot('web-disconnected.png')
            self.send_through_the_server('Elliot Reyes', text)
            self.wait(lambda b: self.stored('Elliot Reyes', False, answer), 'Elliot\'s answer stored')
            self.assertEqual(self.shown_with('me', text), [])
        finally:
            self.browser.execute_cdp_cmd('Network.setBlockedURLs', {'urls': []})
        self.wait(lambda b: 'disconnected' not in b.find_element(By.TAG_NAME, 'body').get_attribute('class'),
                  'the stream open again')
        self.wait(lambda b: self.shown_with('Elliot Reyes', answer), 'Elliot\'s answer shown')
        # Each once, in the order they were stored.
        self.assertEqual(self.shown_with('me', text), [text])
        self.assertEqual(len(self.shown_with('Elliot Reyes', answer)), 1)
        shown = self.messages()
        self.assertLess(shown.index(('me', text)),
                        [n for n, (who, words) in enumerate(shown) if answer in words][0])
        # Seen, so read; and the page follows events again.
        self.wait(lambda b: self.contact('Elliot Reyes')['unread'] == 0, 'the answer marked read')
        self.type_and_send('and now?')
        self.wait(lambda b: self.shown_with('Elliot Reyes', 'You said: "and now?"'), 'the next answer live')

    def test_5_the_page_logged_no_error_but_the_blocked_stream(self):
        # The broken stream, and the tries to open it while it was blocked.
        self.assert_console_clean(
            r'/api/events - Failed to load resource: net::ERR_(INCOMPLETE_CHUNKED_ENCODING|BLOCKED_BY_CLIENT)')


if __name__ == '__main__':
    harness.run_tests()
