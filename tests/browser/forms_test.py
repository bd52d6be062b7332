#!/usr/bin/python3
"""The account and options pages and the network settings in a real browser:
headless Chromium against `veltrana demo --web`, with the harness of
web_face_test.py.

    /usr/bin/python3 forms_test.py --veltrana PATH --screenshots DIR [unittest args]

Every wait is on the page's state, never a fixed sleep.
"""
import os
import re
import sqlite3

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import web_face_test as harness


class SettingsDialog(harness.DemoInBrowser):
    """The demo in a browser, with the settings dialog at hand."""

    def wait_online(self):
        self.wait(lambda b: b.find_element(
            By.CSS_SELECTOR, 'li.account[data-account="Demo"] .status').text == 'online',
            'the demo account online')

    def open_settings(self):
        dialog = self.browser.find_elements(By.ID, 'settings')
        if not dialog or not dialog[0].get_attribute('open'):
            self.element('#open-settings').click()
        self.element('#settings[open]')

    def status(self):
        return self.browser.find_element(By.CSS_SELECTOR, '#settings .settings-status').text

    def wait_status(self, pattern, what):
        return self.wait(lambda b: re.search(pattern, self.status()), what)

    def open_page(self, kind):
        self.open_settings()
        self.element('#settings .tab').click()  # the accounts
        self.element(f'#settings-accounts li[data-account="Demo"] button.open-{kind}').click()
        self.wait(lambda b: b.find_element(By.ID, 'settings-page').get_attribute('data-kind') == kind
                  and b.find_elements(By.CSS_SELECTOR, '#settings-page .page-form .form-control'),
                  f'the {kind} page drawn')
        return self.element('#settings-page .page-form')

    def stored_page(self, kind):
        status, page = self.api('GET', f'/api/accounts/Demo/page/{kind}')
        self.assertEqual(status, 200)
        return page


class SettingsInBrowser(SettingsDialog):
    def test_1_the_options_page_shows_the_templates_fields_at_their_places(self):
        self.wait_online()
        box = self.open_page('options')
        page = self.stored_page('options')
        origin = box.rect
        self.assertEqual((round(origin['width']), round(origin['height'])),
                         (page['width'], page['height']))
        nodes = box.find_elements(By.CSS_SELECTOR, '.form-control')
        self.assertEqual(len(nodes), len(page['controls']))
        for node, control in zip(nodes, page['controls']):
            with self.subTest(control=control['kind'], id=control['id'], text=control['text']):
                rect = node.rect
                self.assertAlmostEqual(rect['x'] - origin['x'], control['x'], delta=1)
                self.assertAlmostEqual(rect['y'] - origin['y'], control['y'], delta=1)
                self.assertAlmostEqual(rect['width'], control['width'], delta=1)
                self.assertAlmostEqual(rect['height'], control['height'], delta=1)
                if control['kind'] == 'label':
                    self.assertEqual(node.text, control['text'])
                if control['kind'] == 'groupbox':
                    self.assertEqual(node.tag_name, 'fieldset')
                    self.assertEqual(node.find_element(By.TAG_NAME, 'legend').text, control['text'])
        password = box.find_element(By.CSS_SELECTOR, 'input[type=password]')
        self.assertEqual(password.get_attribute('value'), '')
        self.assertIn('set', password.get_attribute('placeholder'))
        login = box.find_element(By.CSS_SELECTOR, '#form-box-1001')
        self.assertEqual(login.get_attribute('value'), 'demo@quorvel.example')
        poll = box.find_element(By.CSS_SELECTOR, '#form-box-1003')
        self.assertEqual(poll.get_attribute('inputmode'), 'numeric')
        self.screenshot('web-options-page.png')

    def test_2_letters_in_a_digits_only_field_are_refused_and_nothing_is_saved(self):
        box = self.open_page('options')
        before = {c['id']: c.get('value') for c in self.stored_page('options')['controls']}
        login = box.find_element(By.CSS_SELECTOR, '#form-box-1001')
        login.send_keys('.changed')
        box.find_element(By.CSS_SELECTOR, '#form-box-1003').send_keys('ten')
        self.element('#settings-page button.apply').click()
        problem = self.wait(lambda b: b.find_element(
            By.CSS_SELECTOR, '#settings-page .form-problem[data-for="1003"]'), 'the field\'s reason')
        self.assertIn('digits only', problem.text)
        self.wait_status('not saved', 'the page to say nothing was saved')
        after = {c['id']: c.get('value') for c in self.stored_page('options')['controls']}
        self.assertEqual(after, before)
        # Cancel discards what was typed.
        self.element('#settings-page button.cancel').click()
        self.wait_status('nothing saved', 'the page to say nothing was saved')

    def test_4_the_network_page_saves_a_connect_to(self):
        self.open_settings()
        self.browser.find_elements(By.CSS_SELECTOR, '#settings .tab')[1].click()
        box = self.element('#network-connect-to')
        self.wait(lambda b: 'api.quorvel.example' in box.get_attribute('value'),
                  'the demo\'s connect-to shown')
        entry = 'files.quorvel.example:443:127.0.0.1:1'
        box.clear()  # no input event: typed below
        box.send_keys('nonsense')
        self.element('#settings-network button[type=submit]').click()
        self.wait_status('not a HOST:PORT', 'the entry refused')
        box.clear()
        box.send_keys(entry)
        self.element('#settings-network button[type=submit]').click()
        self.wait_status('saved', 'the network settings saved')
        self.assertEqual(self.api('GET', '/api/network')[1]['connectTo'], entry)
        self.screenshot('web-network-page.png')

    def test_5_an_account_is_added_and_removed_after_a_question(self):
        self.open_settings()
        self.element('#settings .tab').click()
        self.element('#add-account-name').send_keys('Work')
        self.element('#add-account-display-name').send_keys('Work account')
        self.element('#settings-accounts form button[type=submit]').click()
        # Its account page comes next, for the login and password.
        self.wait(lambda b: b.find_element(By.ID, 'settings-page').get_attribute('data-account') == 'Work'
                  and b.find_elements(By.CSS_SELECTOR, '#settings-page .form-edit'),
                  'the new account\'s page')
        self.wait(lambda b: b.find_elements(By.CSS_SELECTOR, '#accounts li.account[data-account="Work"]'),
                  'the new account in the side bar')
        self.element('#settings-page button.cancel').click()
        self.element('#settings-accounts li[data-account="Work"] button.remove').click()
        self.element('#settings-accounts li[data-account="Work"] button.keep').click()
        self.wait_status('account kept', 'the account kept')
        self.assertIn('Work', [a['name'] for a in self.api('GET', '/api/state')[1]['accounts']])
        self.element('#settings-accounts li[data-account="Work"] button.remove').click()
        self.element('#settings-accounts li[data-account="Work"] button.confirm-remove').click()
        self.wait_status('account removed', 'the account removed')
        self.wait(lambda b: not b.find_elements(By.CSS_SELECTOR, '#accounts li.account[data-account="Work"]'),
                  'the account gone from the side bar')
        self.assertNotIn('Work', [a['name'] for a in self.api('GET', '/api/state')[1]['accounts']])

    def test_6_the_page_keeps_to_its_content_security_policy(self):
        # The refusals asked for above are logged as failed loads: expected.
        self.assert_console_clean(r'/api/(accounts/Demo/page/options/apply|network) - Failed to load '
                                  r'resource: the server responded with a status of (422|400)')


class NewPasswordInBrowser(SettingsDialog):
    """A new password saved in the browser, then the profile read once veltrana ended."""

    def stored_keys(self):
        with open(os.path.join(self.demo.folder, 'veltrana-stderr.txt')) as errors:
            profile = re.search(r'demo profile: (\S+)', errors.read()).group(1)
        database = sqlite3.connect(f'file:{os.path.join(profile, "profile.db")}?mode=ro', uri=True)
        try:
            return {key for (key,) in database.execute(
                "SELECT key FROM settings WHERE contact = 0 AND module = 'Demo'")}
        finally:
            database.close()

    def test_saving_a_new_password_on_the_account_page_drops_the_stored_token(self):
        self.wait_online()  # logged in: the service gave a token
        box = self.open_page('account')
        self.screenshot('web-account-page.png')
        # Enter applies, as the Apply button does.
        box.find_element(By.CSS_SELECTOR, 'input[type=password]').send_keys('a-new-password' + Keys.ENTER)
        self.wait_status('settings saved', 'the settings saved')
        # Drawn again from what is stored: the password is set, and not in the page.
        password = self.element('#settings-page input[type=password]')
        self.assertEqual(password.get_attribute('value'), '')
        self.assertIn('set', password.get_attribute('placeholder'))
        self.assertNotIn('a-new-password', self.browser.page_source)
        self.assertEqual(self.demo.stop(), 0)
        keys = self.stored_keys()
        self.assertLessEqual({'Login', 'Password'}, keys)
        self.assertNotIn('AuthToken', keys)


if __name__ == '__main__':
    harness.run_tests()
