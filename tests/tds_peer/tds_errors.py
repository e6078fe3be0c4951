"""The errors the test peer answers with, as SQL Server numbers them."""


class SqlError(Exception):
    """A server error. `aborts_batch`: the rest of the batch does not run
    (compile and name-resolution errors); otherwise only the statement
    fails and the batch goes on, as with constraint violations, truncation
    and arithmetic overflow under SQL Server's default settings.
    `rolls_back`: the error also rolls back an open transaction and ends
    the batch, as SQL Server's conversion errors (245, 241, 248) do."""

    def __init__(self, number, text, severity=16, state=1, aborts_batch=False, rolls_back=False):
        super().__init__(text)
        self.number, self.text, self.severity, self.state = number, text, severity, state
        self.aborts_batch = aborts_batch or rolls_back
        self.rolls_back = rolls_back
