#!/usr/bin/python3
"""The outbox, the search and the questions of the browser face in a real
browser: headless Chromium against `veltrana demo --web`, whose simulated
service is made to fail a send and to ask for a verification through its
control endpoints (their port and token are in the demo profile's
"sim-control").

Run by ctest (label "browser"):
    /usr/bin/python3 outbox_search_test.py --veltrana PATH --screenshots DIR [unittest args]

Every wait is on the page's state, never a fixed sleep.
"""
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import web_face_test as harness

DEMO_UID = '5000000001'  # the demo's own user: the first the service makes


class OutboxSearchAndQuestions(harness.DemoInBrowser):
    """The demo in the page; the tests run in the order of their names."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.sim = harness.SimControl(cls.demo)

    def demo_online(self):
        self.wait(lambda b: b.find_element(
            By.CSS_SELECTOR, 'li.account[data-account="Demo"] .status').text == 'online',
            'the demo account online')

    def open_panel(self, which):
        panel = self.browser.find_element(By.ID, f'{which}-panel')
        if not panel.is_displayed():
            self.element(f'#open-{which}').click()
        self.wait(lambda b: b.find_element(By.ID, f'{which}-panel').is_displayed(),
                  f'the {which} panel')

    def outbox_texts(self):
        return [node.find_element(By.CSS_SELECTOR, '.what').text
                for node in self.browser.find_elements(By.CSS_SELECTOR, '#outbox-entries li.outbox-entry')]

    def test_1_a_failed_send_waits_in_the_outbox_resend_sends_it_and_discard_drops_it(self):
        self.demo_online()
        self.open_conversation('contacts', 'Elliot Reyes')
        self.sim.post('faults', {'path': 'api/messagesV2/send', 'kind': 'bad_gateway', 'count': 1})
        self.type_and_send('kept for later')
        self.open_panel('outbox')
        self.wait(lambda b: self.outbox_texts() == ['kept for later'], 'the failed send in the outbox')
        entry = self.element('#outbox-entries li.outbox-entry')
        self.assertIn('Elliot Reyes', entry.find_element(By.CSS_SELECTOR, '.to').text)
        self.assertTrue(entry.find_element(By.CSS_SELECTOR, '.reason').text)
        self.assertEqual(self.element('#open-outbox .count').text, '1')
        self.screenshot('web-outbox.png')
        # The service takes it now: it leaves the outbox, and Elliot answers.
        entry.find_element(By.CSS_SELECTOR, 'button.resend').click()
        self.wait(lambda b: self.outbox_texts() == [] and
                  b.find_element(By.CSS_SELECTOR, '#outbox-entries li.empty'), 'an empty outbox')
        self.wait_for_message('Elliot Reyes', 'You said: "kept for later"', mine=False)
        self.assertEqual(self.api('GET', '/api/outbox'), (200, {'entries': []}))

        # A second failed send is discarded: the page asks in the entry first.
        # The list redraws as events come, so each step finds its element anew.
        self.sim.post('faults', {'path': 'api/messagesV2/send', 'kind': 'bad_gateway', 'count': 1})
        self.type_and_send('not wanted after all')
        self.wait(lambda b: self.outbox_texts() == ['not wanted after all'], 'the second failed send')
        in_entry = '#outbox-entries li.outbox-entry'
        self.element(f'{in_entry} button.discard').click()
        question = self.element(f'{in_entry} .confirm', 'the question in the entry')
        self.assertIn('Elliot Reyes', question.text)
        # Kept first: the question goes, the entry stays.
        self.element(f'{in_entry} .confirm button.keep').click()
        self.wait(lambda b: b.find_elements(By.CSS_SELECTOR, f'{in_entry} .confirm') == [],
                  'the question gone')
        self.assertEqual(self.outbox_texts(), ['not wanted after all'])
        self.element(f'{in_entry} button.discard').click()
        self.element(f'{in_entry} .confirm button.confirm-discard')
        self.screenshot('web-outbox-discard.png')
        self.element(f'{in_entry} .confirm button.confirm-discard').click()
        self.wait(lambda b: self.outbox_texts() == [] and
                  b.find_element(By.CSS_SELECTOR, '#outbox-entries li.empty'), 'an empty outbox again')
        self.wait(lambda b: 'outbox #2 was discarded' in
                  b.find_element(By.ID, 'notice').get_attribute('textContent'), 'the discard told')
        self.assertEqual(self.api('GET', '/api/outbox'), (200, {'entries': []}))
        self.assertEqual(self.element('#open-outbox .count').text, '')

    def search_for(self, words):
        self.open_panel('search')
        box = self.element('#search-words')
        box.clear()
        box.send_keys(words)
        box.send_keys(Keys.ENTER)

    def test_2_search_finds_a_message_and_a_click_opens_it_in_its_conversation(self):
        self.open_conversation('contacts', 'Ana Lima')
        self.type_and_send('<i>meet</i> at the lighthouse at dawn')
        self.wait_for_message('me', '<i>meet</i> at the lighthouse at dawn', mine=True)
        self.open_conversation('contacts', 'Elliot Reyes')

        # A query the store refuses: its words in the panel.
        self.search_for('"unclosed')
        error = self.element('#search-error')
        self.wait(lambda b: error.is_displayed() and error.text, 'the store\'s words')

        self.search_for('lighthouse')
        result = self.wait(lambda b: b.find_element(By.CSS_SELECTOR, '#search-results li.search-result'),
                           'a search result')
        self.assertFalse(self.browser.find_element(By.ID, 'search-error').is_displayed())
        self.assertEqual(result.find_element(By.CSS_SELECTOR, '.conversation').text, 'Ana Lima')
        self.assertEqual(result.find_element(By.CSS_SELECTOR, '.author').text, 'me')
        self.assertEqual([m.text for m in result.find_elements(By.CSS_SELECTOR, 'mark')], ['lighthouse'])
        # The markup in the message is text in the snippet, not an element.
        self.assertIn('<i>meet</i>', result.find_element(By.CSS_SELECTOR, '.snippet').text)
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, '#search-results i'), [])
        self.screenshot('web-search.png')

        result.click()
        self.wait(lambda b: b.find_element(By.ID, 'conversation-title').text == 'Ana Lima',
                  'the conversation of the match')
        match = self.element('#messages li.message.match')
        self.assertEqual(match.find_element(By.CSS_SELECTOR, '.text').text,
                         '<i>meet</i> at the lighthouse at dawn')

    def test_3_the_verification_question_is_a_dialog_answered_in_the_page(self):
        self.demo_online()
        self.sim.post('verification', {'uid': DEMO_UID, 'required': True,
                                       'url': 'https://quorvel.example/verify/demo-check'})
        try:
            self.press_account_button('Go offline')
            self.wait(lambda b: b.find_element(
                By.CSS_SELECTOR, 'li.account[data-account="Demo"] .status').text == 'offline',
                'the demo account offline')
            self.press_account_button('Go online')
            dialog = self.element('#question-dialog')
            # Answered elsewhere first (another page, as the terminal would):
            # the dialog closes by itself.
            self.wait(lambda b: dialog.is_displayed(), 'the question as a dialog')
            asked = self.api('GET', '/api/questions')[1]['questions']
            self.assertEqual(len(asked), 1)
            self.assertEqual(self.api('POST', f'/api/questions/{asked[0]["id"]}', '{"answer": false}'),
                             (200, {'ok': True}))
            self.wait(lambda b: not dialog.is_displayed(), 'the dialog closed by the other answer')
            self.wait(lambda b: b.find_element(
                By.CSS_SELECTOR, 'li.account[data-account="Demo"] .status').text == 'offline',
                'the demo account offline after the refused login')
            # Asked again, answered in the page.
            self.press_account_button('Go online')
            self.wait(lambda b: dialog.is_displayed(), 'the question as a dialog again')
            text = self.element('#question-text').text
            self.assertIn('https://quorvel.example/verify/demo-check', text)
            self.assertTrue(text.startswith('[Demo] '), text)
            status, open_questions = self.api('GET', '/api/questions')
            self.assertEqual(status, 200)
            self.assertEqual([q['text'] for q in open_questions['questions']], [text])
            self.screenshot('web-question.png')
            # From the keyboard: the cautious answer has the focus.
            self.assertEqual(self.browser.switch_to.active_element.get_attribute('id'), 'question-no')
            self.browser.switch_to.active_element.send_keys(Keys.ENTER)
            self.wait(lambda b: not dialog.is_displayed(), 'the dialog closed')
            self.wait(lambda b: self.api('GET', '/api/questions') == (200, {'questions': []}),
                      'the question answered')
            # Answered "no": the login is not complete, and says so.
            self.wait(lambda b: b.find_element(
                By.CSS_SELECTOR, 'li.account[data-account="Demo"] .status').text == 'offline',
                'the demo account offline after the refused login')
        finally:
            self.sim.post('verification', {'uid': DEMO_UID, 'required': False})
        self.press_account_button('Go online')
        self.demo_online()

    def test_4_the_page_keeps_to_its_content_security_policy(self):
        # Chromium logs what the policy blocks and every script error; the
        # search the store refused (400) is logged too, and is no problem.
        self.assert_console_clean(r'/api/search\?q=%22unclosed.*\b400\b')


if __name__ == '__main__':
    harness.run_tests()
